#include "ZalvoVst3.h"

#include <cmath>

#include "FloatEnvironment.h"
#include "HostEntry.h"
#include "StateChunk.h"

using namespace vst3;

namespace {

// Each interface method lands here first: the interface pointer leads to the object, and
// the work runs in the default floating-point environment with the host's given back after.
template <auto Method>
struct Door;

template <typename R, typename... Args, R (ZalvoVst3::*Method)(Args...)>
struct Door<Method> {
    HOST_ENTRY static R ZALVO_VST3_CALL call(void* self, Args... args)
    {
        const FloatEnvironmentGuard environment;
        return (static_cast<ZalvoVst3::Face*>(self)->owner->*Method)(args...);
    }
};

constexpr UnknownMethods kUnknownMethods = {
    Door<&ZalvoVst3::queryInterface>::call,
    Door<&ZalvoVst3::addRef>::call,
    Door<&ZalvoVst3::release>::call,
};

constexpr ComponentMethods kComponentMethods = {
    kUnknownMethods,
    Door<&ZalvoVst3::initialize>::call,
    Door<&ZalvoVst3::terminate>::call,
    Door<&ZalvoVst3::getControllerClassId>::call,
    Door<&ZalvoVst3::setIoMode>::call,
    Door<&ZalvoVst3::getBusCount>::call,
    Door<&ZalvoVst3::getBusInfo>::call,
    Door<&ZalvoVst3::getRoutingInfo>::call,
    Door<&ZalvoVst3::activateBus>::call,
    Door<&ZalvoVst3::setActive>::call,
    Door<&ZalvoVst3::setState>::call,
    Door<&ZalvoVst3::getState>::call,
};

constexpr AudioProcessorMethods kAudioProcessorMethods = {
    kUnknownMethods,
    Door<&ZalvoVst3::setBusArrangements>::call,
    Door<&ZalvoVst3::getBusArrangement>::call,
    Door<&ZalvoVst3::canProcessSampleSize>::call,
    Door<&ZalvoVst3::getLatencySamples>::call,
    Door<&ZalvoVst3::setupProcessing>::call,
    Door<&ZalvoVst3::setProcessing>::call,
    Door<&ZalvoVst3::process>::call,
    Door<&ZalvoVst3::getTailSamples>::call,
};

constexpr ContextRequirementsMethods kContextRequirementsMethods = {
    kUnknownMethods,
    Door<&ZalvoVst3::getProcessContextRequirements>::call,
};

constexpr EditControllerMethods kEditControllerMethods = {
    kUnknownMethods,
    Door<&ZalvoVst3::initialize>::call,
    Door<&ZalvoVst3::terminate>::call,
    Door<&ZalvoVst3::setComponentState>::call,
    Door<&ZalvoVst3::setControllerState>::call,
    Door<&ZalvoVst3::getControllerState>::call,
    Door<&ZalvoVst3::getParameterCount>::call,
    Door<&ZalvoVst3::getParameterInfo>::call,
    Door<&ZalvoVst3::getParamStringByValue>::call,
    Door<&ZalvoVst3::getParamValueByString>::call,
    Door<&ZalvoVst3::normalizedParamToPlain>::call,
    Door<&ZalvoVst3::plainParamToNormalized>::call,
    Door<&ZalvoVst3::getParamNormalized>::call,
    Door<&ZalvoVst3::setParamNormalized>::call,
    Door<&ZalvoVst3::setComponentHandler>::call,
    Door<&ZalvoVst3::createView>::call,
};

constexpr std::int32_t kChannels = 2;
constexpr std::int32_t kTextRoom = 128;  // UTF-16 units of a String128, NUL included
constexpr char kBypassTitle[] = "Bypass";
constexpr char kBypassOn[] = "On";
constexpr char kBypassOff[] = "Off";

bool isKnown(ParamId id) { return id < static_cast<ParamId>(kVst3ParamCount); }
bool isControl(ParamId id) { return id < static_cast<ParamId>(kParamCount); }
bool isAudioBus(std::int32_t type, std::int32_t dir, std::int32_t index)
{
    return type == kAudio && (dir == kInput || dir == kOutput) && index == 0;
}

double clampNormalised(double value) { return value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value; }
bool switchedOn(double normalised) { return normalised >= 0.5; }

void copyUtf16(Utf16* destination, const char* source, std::int32_t room)
{
    std::int32_t length = 0;
    for (; source[length] && length < room - 1; ++length)
        destination[length] = static_cast<unsigned char>(source[length]);
    destination[length] = 0;
}

// The host's text as ASCII, blanks at either end dropped; false for anything else.
bool asciiOf(const Utf16* text, char (&ascii)[kTextRoom])
{
    std::int32_t length = 0;
    for (; length < kTextRoom - 1 && text[length]; ++length) {
        if (text[length] > 0x7e)
            return false;
        ascii[length] = static_cast<char>(text[length]);
    }
    if (text[length] && length == kTextRoom - 1)
        return false;  // longer than any text we could show
    while (length > 0 && ascii[length - 1] == ' ')
        --length;
    ascii[length] = 0;
    std::int32_t start = 0;
    while (ascii[start] == ' ')
        ++start;
    for (std::int32_t i = 0; i <= length - start; ++i)
        ascii[i] = ascii[start + i];
    return true;
}

bool sameLetters(const char* text, const char* word)
{
    for (; *text && *word; ++text, ++word)
        if ((*text | 0x20) != (*word | 0x20))
            return false;
    return *text == *word;
}

// A plain decimal number ("0.5", "-1", ".25"), as the display writes them; the digits are
// read into an integer and scaled once, so the result is the correctly rounded value.
bool parseDecimal(const char* text, double& value)
{
    constexpr int kMaxDigits = 17;  // all that a double can tell apart
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    std::uint64_t digits = 0;
    int kept = 0;
    int scale = 0;  // powers of ten to multiply (> 0) or divide (< 0) by
    int seen = 0;
    for (; *text >= '0' && *text <= '9'; ++text, ++seen) {
        if (kept < kMaxDigits) {
            digits = digits * 10 + static_cast<std::uint64_t>(*text - '0');
            kept += digits > 0;
        } else {
            ++scale;
        }
    }
    if (*text == '.')
        for (++text; *text >= '0' && *text <= '9'; ++text, ++seen)
            if (kept < kMaxDigits) {
                digits = digits * 10 + static_cast<std::uint64_t>(*text - '0');
                kept += digits > 0;
                --scale;
            }
    if (seen == 0 || *text)
        return false;
    double power = 1.0;
    for (int i = 0; i < (scale < 0 ? -scale : scale) && i < 400; ++i)
        power *= 10.0;
    const double magnitude = static_cast<double>(digits);
    value = scale < 0 ? magnitude / power : magnitude * power;
    if (negative)
        value = -value;
    return true;
}

// Reads up to `size` bytes of the host's stream; gives how many arrived.
std::int32_t readStream(Stream* stream, unsigned char* bytes, std::int32_t size)
{
    std::int32_t total = 0;
    while (total < size) {
        std::int32_t got = 0;
        if (stream->methods->read(stream, bytes + total, size - total, &got) != kOk || got <= 0 ||
            got > size - total)
            break;
        total += got;
    }
    return total;
}

bool writeStream(Stream* stream, unsigned char* bytes, std::int32_t size)
{
    std::int32_t total = 0;
    while (total < size) {
        std::int32_t put = 0;
        if (stream->methods->write(stream, bytes + total, size - total, &put) != kOk || put <= 0 ||
            put > size - total)
            return false;
        total += put;
    }
    return true;
}

// The parameter points of one block, handed out in the order they take effect. A point at
// offset k holds from frame k on; points past the block take effect after it.
class BlockChanges {
public:
    explicit BlockChanges(ParameterChanges* changes)
    {
        const std::int32_t queues = changes ? changes->methods->getParameterCount(changes) : 0;
        for (std::int32_t i = 0; i < queues && used < kMaxQueues; ++i) {
            ValueQueue* queue = changes->methods->getParameterData(changes, i);
            if (!queue)
                continue;
            Cursor& cursor = cursors[used];
            cursor.queue = queue;
            cursor.id = queue->methods->getParameterId(queue);
            cursor.count = queue->methods->getPointCount(queue);
            cursor.next = 0;
            if (isKnown(cursor.id) && load(cursor))
                ++used;
        }
    }

    // Applies every point due by `frame`; gives the frame of the next one, or `end`.
    template <typename Apply>
    std::int32_t applyDue(std::int32_t frame, std::int32_t end, Apply apply)
    {
        std::int32_t next = end;
        for (int i = 0; i < used; ++i) {
            Cursor& cursor = cursors[i];
            while (cursor.next < cursor.count && cursor.offset <= frame) {
                apply(cursor.id, cursor.value);
                ++cursor.next;
                load(cursor);
            }
            if (cursor.next < cursor.count && cursor.offset < next)
                next = cursor.offset;
        }
        return next;
    }

    // After the block: each queue's last value stands.
    template <typename Apply>
    void applyRest(Apply apply)
    {
        for (int i = 0; i < used; ++i) {
            Cursor& cursor = cursors[i];
            if (cursor.next >= cursor.count)
                continue;
            cursor.next = cursor.count - 1;
            if (load(cursor))
                apply(cursor.id, cursor.value);
        }
    }

private:
    // Queues beyond this many (one per parameter is what hosts send) are not read.
    static constexpr int kMaxQueues = 16;

    struct Cursor {
        ValueQueue* queue;
        ParamId id;
        std::int32_t count;
        std::int32_t next;  // the point loaded below, when below count
        std::int32_t offset;
        double value;
    };

    // Loads the cursor's next readable point; false when none is left.
    static bool load(Cursor& cursor)
    {
        for (; cursor.next < cursor.count; ++cursor.next) {
            std::int32_t offset = 0;
            double value = 0.0;
            if (cursor.queue->methods->getPoint(cursor.queue, cursor.next, &offset, &value) ==
                kOk) {
                cursor.offset = offset;
                cursor.value = value;
                return true;
            }
        }
        return false;
    }

    Cursor cursors[kMaxQueues];
    int used = 0;
};

template <typename Sample>
Sample** channelsOf(AudioBusBuffers* bus);

template <>
float** channelsOf<float>(AudioBusBuffers* bus)
{
    return bus->channels32;
}

template <>
double** channelsOf<double>(AudioBusBuffers* bus)
{
    return bus->channels64;
}

// The two channel pointers of the first bus, or null when the host gave no usable stereo.
template <typename Sample>
Sample** stereoOf(AudioBusBuffers* buses, std::int32_t count)
{
    if (!buses || count < 1 || buses[0].numChannels != kChannels)
        return nullptr;
    Sample** channels = channelsOf<Sample>(&buses[0]);
    return channels && channels[0] && channels[1] ? channels : nullptr;
}

}  // namespace

ZalvoVst3::ZalvoVst3()
    : component{&kComponentMethods, this},
      processor{&kAudioProcessorMethods, this},
      controller{&kEditControllerMethods, this},
      requirements{&kContextRequirementsMethods, this},
      effect(nullptr)  // the effect never calls its host
{
    for (std::int32_t index = 0; index < kParamCount; ++index) {
        defaults[index] = effect.getParameter(index);
        controllerValues[index].store(defaults[index], std::memory_order_relaxed);
    }
    controllerValues[kBypassParam].store(0.0, std::memory_order_relaxed);
}

Result ZalvoVst3::create(const char* iid, void** object)
{
    if (!object)
        return kInvalidArgument;
    *object = nullptr;
    ZalvoVst3* instance = new ZalvoVst3;
    if (!instance)
        return kOutOfMemory;
    const Result answer = instance->queryInterface(iid, object);
    instance->release();  // the creation reference; the host's is the one just added
    return answer;
}

// ---------------------------------------------------------------------------------------
// Identity and lifetime: one count for every interface, whatever order they are dropped in.

Result ZalvoVst3::queryInterface(const char* iid, void** object)
{
    if (!object)
        return kInvalidArgument;
    Face* face = nullptr;
    if (sameUid(iid, kUnknownId) || sameUid(iid, kPluginBaseId) || sameUid(iid, kComponentId))
        face = &component;
    else if (sameUid(iid, kAudioProcessorId))
        face = &processor;
    else if (sameUid(iid, kEditControllerId))
        face = &controller;
    else if (sameUid(iid, kContextRequirementsId))
        face = &requirements;
    *object = face;
    if (!face)
        return kNoInterface;
    addRef();
    return kOk;
}

std::uint32_t ZalvoVst3::addRef() { return references.fetch_add(1, std::memory_order_relaxed) + 1; }

std::uint32_t ZalvoVst3::release()
{
    const std::uint32_t left = references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

// ---------------------------------------------------------------------------------------
// Component. Hosts initialise and terminate once through each interface; neither holds
// anything, so any number of calls in any order is fine.

Result ZalvoVst3::initialize(Unknown*) { return kOk; }
Result ZalvoVst3::terminate() { return kOk; }

// One object is its own controller: the host finds it through queryInterface.
Result ZalvoVst3::getControllerClassId(char*) { return kFalse; }
Result ZalvoVst3::setIoMode(std::int32_t) { return kOk; }

std::int32_t ZalvoVst3::getBusCount(std::int32_t type, std::int32_t dir)
{
    return isAudioBus(type, dir, 0) ? 1 : 0;
}

Result ZalvoVst3::getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index, BusInfo* bus)
{
    if (!bus || !isAudioBus(type, dir, index))
        return kInvalidArgument;
    bus->mediaType = kAudio;
    bus->direction = dir;
    bus->channelCount = kChannels;
    copyUtf16(bus->name, dir == kInput ? "Stereo In" : "Stereo Out", kTextRoom);
    bus->busType = kMainBus;
    bus->flags = kBusDefaultActive;
    return kOk;
}

Result ZalvoVst3::getRoutingInfo(RoutingInfo*, RoutingInfo*) { return kNotImplemented; }

Result ZalvoVst3::activateBus(std::int32_t type, std::int32_t dir, std::int32_t index, Bool8)
{
    return isAudioBus(type, dir, index) ? kOk : kInvalidArgument;
}

// Switching on or off resets nothing: the effect's history goes on, as with VST 2.4.
Result ZalvoVst3::setActive(Bool8) { return kOk; }

Result ZalvoVst3::setState(Stream* stream)
{
    if (!stream)
        return kInvalidArgument;
    unsigned char bytes[kChunkSize];
    if (readStream(stream, bytes, kChunkSize) < kChunkSize)
        return kFalse;  // not a state of ours: nothing changes
    effect.setChunk(bytes, kChunkSize, false);
    // One object: the controller shows what the audio now plays.
    for (std::int32_t index = 0; index < kParamCount; ++index)
        controllerValues[index].store(effect.getParameter(index), std::memory_order_relaxed);
    return kOk;
}

Result ZalvoVst3::getState(Stream* stream)
{
    if (!stream)
        return kInvalidArgument;
    void* chunk = nullptr;
    const VstInt32 size = effect.getChunk(&chunk, false);
    return writeStream(stream, static_cast<unsigned char*>(chunk), size) ? kOk : kFalse;
}

// ---------------------------------------------------------------------------------------
// Audio processor.

Result ZalvoVst3::setBusArrangements(SpeakerArrangement* inputs, std::int32_t numIns,
                                     SpeakerArrangement* outputs, std::int32_t numOuts)
{
    const bool stereo = inputs && outputs && numIns == 1 && numOuts == 1 && inputs[0] == kStereo &&
        outputs[0] == kStereo;
    return stereo ? kOk : kFalse;
}

Result ZalvoVst3::getBusArrangement(std::int32_t dir, std::int32_t index,
                                    SpeakerArrangement* arrangement)
{
    if (!arrangement || !isAudioBus(kAudio, dir, index))
        return kInvalidArgument;
    *arrangement = kStereo;
    return kOk;
}

Result ZalvoVst3::canProcessSampleSize(std::int32_t symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kOk : kFalse;
}

std::uint32_t ZalvoVst3::getLatencySamples() { return kLatencyFrames; }

Result ZalvoVst3::setupProcessing(ProcessSetup* setup)
{
    if (!setup || canProcessSampleSize(setup->symbolicSampleSize) != kOk)
        return kInvalidArgument;
    const float rate = static_cast<float>(setup->sampleRate);
    if (!(rate > 0.0f) || !std::isfinite(rate))
        return kInvalidArgument;
    effect.setSampleRate(rate);  // safe while processing: the effect reads it once a block
    return kOk;
}

Result ZalvoVst3::setProcessing(Bool8) { return kOk; }

// After the input stops the filters ring on; at every setting and rate they fall below
// -120 dB within 5 ms. Twice that, after the frame of latency, so that hosts which stop
// calling an effect once its tail has passed cut nothing audible.
std::uint32_t ZalvoVst3::getTailSamples()
{
    constexpr double kRingSeconds = 0.01;
    return kLatencyFrames +
        static_cast<std::uint32_t>(std::ceil(kRingSeconds * effect.getSampleRate()));
}

std::uint32_t ZalvoVst3::getProcessContextRequirements() { return 0; }  // no context needed

// A value reaches the effect exactly as a VST 2.4 host's setParameter delivers it, whatever
// it is (the effect reads a value below 0 or not finite as 0): the same values give the same
// bits through both interfaces.
void ZalvoVst3::applyChange(ParamId id, ParamValue value)
{
    if (isControl(id))
        effect.setParameter(static_cast<VstInt32>(id), static_cast<float>(value));
    else if (id == kBypassParam)
        bypassed = switchedOn(value);
}

Result ZalvoVst3::process(ProcessData* data)
{
    if (!data)
        return kInvalidArgument;
    switch (data->symbolicSampleSize) {
    case kSample32:
        return processAudio<float>(*data);
    case kSample64:
        return processAudio<double>(*data);
    default:
        BlockChanges(data->inputParameterChanges).applyRest([this](ParamId id, ParamValue v) {
            applyChange(id, v);
        });
        return kInvalidArgument;
    }
}

// The block is cut at every parameter point; each piece runs through the effect as one
// VST 2.4 block would, with the values that hold from its first frame.
template <typename Sample>
Result ZalvoVst3::processAudio(ProcessData& data)
{
    auto apply = [this](ParamId id, ParamValue value) { applyChange(id, value); };
    BlockChanges changes(data.inputParameterChanges);
    const std::int32_t frames = data.numSamples;
    if (frames <= 0) {  // a flush: parameters only
        changes.applyRest(apply);
        return frames == 0 ? kOk : kInvalidArgument;
    }
    Sample** inputs = stereoOf<Sample>(data.inputs, data.numInputs);
    Sample** outputs = stereoOf<Sample>(data.outputs, data.numOutputs);
    if (!inputs || !outputs) {
        if (outputs)
            for (std::int32_t channel = 0; channel < kChannels; ++channel)
                for (std::int32_t frame = 0; frame < frames; ++frame)
                    outputs[channel][frame] = 0;
        changes.applyRest(apply);
        return kInvalidArgument;
    }
    data.outputs[0].silenceFlags = 0;
    for (std::int32_t start = 0; start < frames;) {
        const std::int32_t end = changes.applyDue(start, frames, apply);
        runPiece(inputs, outputs, start, end - start);
        start = end;
    }
    changes.applyRest(apply);
    return kOk;
}

template <typename Sample>
void ZalvoVst3::runPiece(Sample* const* inputs, Sample* const* outputs, std::int32_t start,
                         std::int32_t frames)
{
    Sample* in[kChannels] = {inputs[0] + start, inputs[1] + start};
    Sample* out[kChannels] = {outputs[0] + start, outputs[1] + start};
    if (!bypassed) {
        // Read before the effect writes: the host may process in place.
        const double lastLeft = in[0][frames - 1];
        const double lastRight = in[1][frames - 1];
        runEffect(in, out, frames);
        previousInput[0] = lastLeft;
        previousInput[1] = lastRight;
        return;
    }
    // Bypassed: the output is the input one frame late, the latency hosts compensate, and
    // the effect runs on unheard so that switching back continues where it would be.
    for (std::int32_t done = 0; done < frames; done += kScratchFrames) {
        const std::int32_t count = frames - done < kScratchFrames ? frames - done : kScratchFrames;
        Sample* chunkIn[kChannels] = {in[0] + done, in[1] + done};
        Sample* unheard[kChannels];
        if constexpr (sizeof(Sample) == sizeof(float)) {
            unheard[0] = scratch32[0];
            unheard[1] = scratch32[1];
        } else {
            unheard[0] = scratch64[0];
            unheard[1] = scratch64[1];
        }
        runEffect(chunkIn, unheard, count);
        for (std::int32_t channel = 0; channel < kChannels; ++channel)
            for (std::int32_t frame = 0; frame < count; ++frame) {
                const double input = chunkIn[channel][frame];
                const double delayed = previousInput[channel];
                out[channel][done + frame] =
                    static_cast<Sample>(std::isfinite(delayed) ? delayed : 0.0);
                previousInput[channel] = input;
            }
    }
}

template <typename Sample>
void ZalvoVst3::runEffect(Sample** inputs, Sample** outputs, std::int32_t frames)
{
    if constexpr (sizeof(Sample) == sizeof(float))
        effect.processReplacing(inputs, outputs, frames);
    else
        effect.processDoubleReplacing(inputs, outputs, frames);
}

// ---------------------------------------------------------------------------------------
// Edit controller: the host's view of the values, kept apart from the audio's own, which
// reach the audio only through process().

Result ZalvoVst3::setComponentState(Stream* stream)
{
    if (!stream)
        return kInvalidArgument;
    unsigned char bytes[kChunkSize];
    if (readStream(stream, bytes, kChunkSize) < kChunkSize)
        return kFalse;
    for (std::int32_t index = 0; index < kParamCount; ++index) {
        const float current = static_cast<float>(controllerValues[index].load());
        controllerValues[index].store(
            restoredChunkValue(loadChunkValue(bytes + 4 * index), current));
    }
    return kOk;
}

// The controller has no state of its own: everything is in the component's.
Result ZalvoVst3::setControllerState(Stream* stream) { return stream ? kOk : kInvalidArgument; }
Result ZalvoVst3::getControllerState(Stream* stream) { return stream ? kOk : kInvalidArgument; }

std::int32_t ZalvoVst3::getParameterCount() { return kVst3ParamCount; }

Result ZalvoVst3::getParameterInfo(std::int32_t index, ParameterInfo* info)
{
    if (!info || index < 0 || index >= kVst3ParamCount)
        return kInvalidArgument;
    const ParamId id = static_cast<ParamId>(index);
    info->id = id;
    info->unitId = kRootUnit;
    copyUtf16(info->units, "", kTextRoom);
    if (isControl(id)) {
        char name[kVstMaxParamStrLen + 1] = {};
        effect.getParameterName(index, name);
        copyUtf16(info->title, name, kTextRoom);
        copyUtf16(info->shortTitle, name, kTextRoom);
        info->stepCount = 0;
        info->defaultNormalizedValue = defaults[index];
        info->flags = kCanAutomate;
    } else {
        copyUtf16(info->title, kBypassTitle, kTextRoom);
        copyUtf16(info->shortTitle, kBypassTitle, kTextRoom);
        info->stepCount = 1;
        info->defaultNormalizedValue = 0.0;
        info->flags = kCanAutomate | kIsBypass;
    }
    return kOk;
}

// The same text as the VST 2.4 display of the value, from the same function.
Result ZalvoVst3::getParamStringByValue(ParamId id, ParamValue value, Utf16* text)
{
    if (!text || !isKnown(id))
        return kInvalidArgument;
    if (id == kBypassParam) {
        copyUtf16(text, switchedOn(value) ? kBypassOn : kBypassOff, kTextRoom);
        return kOk;
    }
    char display[kVstMaxParamStrLen + 1] = {};
    AudioEffect::float2string(static_cast<float>(value), display, kVstMaxParamStrLen);
    copyUtf16(text, display, kTextRoom);
    return kOk;
}

// Takes what the display shows. The display truncates, so the value given back is the
// smallest one the audio can hold at or above the typed number: its text is the typed one.
Result ZalvoVst3::getParamValueByString(ParamId id, Utf16* text, ParamValue* value)
{
    char ascii[kTextRoom];
    if (!text || !value || !isKnown(id))
        return kInvalidArgument;
    if (!asciiOf(text, ascii))
        return kFalse;  // no text we ever show
    if (id == kBypassParam && (sameLetters(ascii, kBypassOn) || sameLetters(ascii, kBypassOff))) {
        *value = sameLetters(ascii, kBypassOn) ? 1.0 : 0.0;
        return kOk;
    }
    double number = 0.0;
    if (!parseDecimal(ascii, number) || std::isnan(number))
        return kFalse;
    number = clampNormalised(number);
    if (id == kBypassParam) {
        *value = switchedOn(number) ? 1.0 : 0.0;
        return kOk;
    }
    float held = static_cast<float>(number);
    if (held < number)
        held = std::nextafter(held, 2.0f);
    *value = held;
    return kOk;
}

// Plain and normalised are the same numbers: hosts that set plain values (Ardour's Lua
// does) give exactly what a VST 2.4 host would.
ParamValue ZalvoVst3::normalizedParamToPlain(ParamId id, ParamValue value)
{
    return isKnown(id) ? value : 0.0;
}

ParamValue ZalvoVst3::plainParamToNormalized(ParamId id, ParamValue plain)
{
    return isKnown(id) ? plain : 0.0;
}

ParamValue ZalvoVst3::getParamNormalized(ParamId id)
{
    return isKnown(id) ? controllerValues[id].load(std::memory_order_relaxed) : 0.0;
}

Result ZalvoVst3::setParamNormalized(ParamId id, ParamValue value)
{
    if (!isKnown(id) || std::isnan(value))
        return kInvalidArgument;
    value = clampNormalised(value);
    if (id == kBypassParam)
        value = switchedOn(value) ? 1.0 : 0.0;
    controllerValues[id].store(value, std::memory_order_relaxed);
    return kOk;
}

// The latency never changes, so there is nothing to tell the host: the handler is not kept.
Result ZalvoVst3::setComponentHandler(Unknown*) { return kOk; }

void* ZalvoVst3::createView(const char*) { return nullptr; }  // no editor of its own
