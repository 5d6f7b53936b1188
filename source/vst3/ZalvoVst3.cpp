#include "ZalvoVst3.h"

#include <cmath>

#include "BlockChanges.h"
#include "SavedState.h"
#include "StateChunk.h"
#include "Text.h"
#include "Vst3Streams.h"
#include "ZalvoVst3Doors.h"

using namespace vst3;

namespace {

constexpr std::int32_t kChannels = 2;
constexpr std::int32_t kTextRoom = 128;  // UTF-16 units of a String128, NUL included

bool isKnown(ParamId id) { return id < static_cast<ParamId>(kVst3ParamCount); }
bool isControl(ParamId id) { return id < static_cast<ParamId>(kParamCount); }
bool isAudioBus(std::int32_t type, std::int32_t dir, std::int32_t index)
{
    return type == kAudio && (dir == kInput || dir == kOutput) && index == 0;
}


// The host's parameter changes as BlockChanges reads them.
struct HostPoints {
    using Queue = ValueQueue*;
    ParameterChanges* changes;

    int queueCount() const { return changes ? changes->methods->getParameterCount(changes) : 0; }
    Queue queue(int index) const { return changes->methods->getParameterData(changes, index); }
    std::uint32_t id(Queue queue) const { return queue->methods->getParameterId(queue); }
    int pointCount(Queue queue) const { return queue->methods->getPointCount(queue); }
    bool point(Queue queue, int index, int& offset, double& value) const
    {
        std::int32_t at = 0;
        ParamValue held = 0.0;
        if (queue->methods->getPoint(queue, index, &at, &held) != kOk)
            return false;
        offset = at;
        value = held;
        return true;
    }
};

using HostChanges = BlockChanges<HostPoints>;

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
      effect()
{
    for (const ::ParameterInfo& parameter : kParameters)
        controllerValues[parameter.index].store(parameter.defaultValue, std::memory_order_relaxed);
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
    copyText(bus->name, dir == kInput ? "Stereo In" : "Stereo Out");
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
    unsigned char chunk[Zalvo::kStateSize];
    if (readStream(stream, chunk, Zalvo::kStateSize) < Zalvo::kStateSize)
        return kFalse;  // not a state of ours: nothing changes
    unsigned char tail[kStateTailSize];
    loadStateWithBypass(effect, chunk, tail, readStream(stream, tail, kStateTailSize));
    // One object: the controller shows what the audio now plays. A value the state leaves
    // alone may be anything a host sent through process(), not a number included.
    for (const ::ParameterInfo& parameter : kParameters)
        controllerValues[parameter.index].store(
            shownValue(effect.parameter(parameter.index), parameter), std::memory_order_relaxed);
    controllerValues[kBypassParam].store(effect.bypass() ? 1.0 : 0.0, std::memory_order_relaxed);
    return kOk;
}

Result ZalvoVst3::getState(Stream* stream)
{
    if (!stream)
        return kInvalidArgument;
    unsigned char bytes[kSavedStateSize];
    saveStateWithBypass(effect, bytes);
    return writeStream(stream, bytes, kSavedStateSize) ? kOk : kFalse;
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

std::uint32_t ZalvoVst3::getLatencySamples() { return Zalvo::kLatencyFrames; }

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

std::uint32_t ZalvoVst3::getTailSamples() { return effect.tailFrames(); }

std::uint32_t ZalvoVst3::getProcessContextRequirements() { return 0; }  // no context needed

// A value reaches the effect exactly as a VST 2.4 host's setParameter delivers it, whatever
// it is (the effect reads a value below 0 or not finite as 0): the same values give the same
// bits through both interfaces.
void ZalvoVst3::applyChange(ParamId id, ParamValue value)
{
    if (isControl(id))
        effect.setParameter(static_cast<int>(id), static_cast<float>(value));
    else if (id == kBypassParam)
        effect.setBypass(bypassOn(value));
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
        HostChanges({data->inputParameterChanges}, kVst3ParamCount)
            .applyRest([this](ParamId id, ParamValue v) { applyChange(id, v); });
        return kInvalidArgument;
    }
}

// The block is cut at every parameter point; each piece runs through the effect as one
// VST 2.4 block would, with the values that hold from its first frame.
template <typename Sample>
Result ZalvoVst3::processAudio(ProcessData& data)
{
    auto apply = [this](ParamId id, ParamValue value) { applyChange(id, value); };
    HostChanges changes({data.inputParameterChanges}, kVst3ParamCount);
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
    changes.runInPieces(frames, apply, [&](int start, int count) {
        const Sample* in[kChannels] = {inputs[0] + start, inputs[1] + start};
        Sample* out[kChannels] = {outputs[0] + start, outputs[1] + start};
        effect.process(in, out, count);
    });
    // The block always runs, whatever the input's flags say: the guard's noise, the filters'
    // ring-out and the dither make silence in give sound out. A channel whose output came
    // out all zero is flagged, so that the host may skip work downstream.
    std::uint64_t silent = 0;
    for (std::int32_t channel = 0; channel < kChannels; ++channel) {
        std::int32_t frame = 0;
        while (frame < frames && outputs[channel][frame] == 0)
            ++frame;
        if (frame == frames)
            silent |= std::uint64_t{1} << channel;
    }
    data.outputs[0].silenceFlags = silent;
    return kOk;
}

// ---------------------------------------------------------------------------------------
// Edit controller: the host's view of the values, kept apart from the audio's own, which
// reach the audio only through process().

Result ZalvoVst3::setComponentState(Stream* stream)
{
    if (!stream)
        return kInvalidArgument;
    unsigned char bytes[kSavedStateSize];
    if (readStream(stream, bytes, Zalvo::kStateSize) < Zalvo::kStateSize)
        return kFalse;
    const int tailCount = readStream(stream, bytes + Zalvo::kStateSize, kStateTailSize);
    for (const ::ParameterInfo& parameter : kParameters) {
        std::atomic<double>& shown = controllerValues[parameter.index];
        const float current = static_cast<float>(shown.load());
        shown.store(shownValue(restoredChunkValue(loadChunkValue(bytes + 4 * parameter.index),
                                                  current, parameter),
                               parameter));
    }
    std::atomic<double>& bypass = controllerValues[kBypassParam];
    const bool wasOn = bypassOn(bypass.load());
    bypass.store(restoredBypass(bytes + Zalvo::kStateSize, tailCount, wasOn) ? 1.0 : 0.0);
    return kOk;
}

// The controller has no state of its own: everything is in the component's.
Result ZalvoVst3::setControllerState(Stream* stream) { return stream ? kOk : kInvalidArgument; }
Result ZalvoVst3::getControllerState(Stream* stream) { return stream ? kOk : kInvalidArgument; }

std::int32_t ZalvoVst3::getParameterCount() { return kVst3ParamCount; }

Result ZalvoVst3::getParameterInfo(std::int32_t index, vst3::ParameterInfo* info)
{
    if (!info || index < 0 || index >= kVst3ParamCount)
        return kInvalidArgument;
    const ParamId id = static_cast<ParamId>(index);
    info->id = id;
    info->unitId = kRootUnit;
    if (isControl(id)) {
        const ::ParameterInfo& parameter = kParameters[index];
        copyText(info->title, parameter.name);
        copyText(info->shortTitle, parameter.name);
        copyText(info->units, parameter.label);
        info->stepCount = 0;
        info->defaultNormalizedValue = parameter.defaultValue;
        info->flags = kCanAutomate;
    } else {
        copyText(info->title, kBypass.name);
        copyText(info->shortTitle, kBypass.name);
        copyText(info->units, "");
        info->stepCount = 1;
        info->defaultNormalizedValue = 0.0;
        info->flags = kCanAutomate | kIsBypass;
    }
    return kOk;
}

// The same text as the VST 2.4 display of the value, from the same function.
Result ZalvoVst3::getParamStringByValue(ParamId id, ParamValue value, Utf16* text)
{
    char shown[kDisplayTextSize];
    if (!text || !isKnown(id))
        return kInvalidArgument;
    if (isControl(id))
        value = shownValue(value, kParameters[id]);  // the text of a value a host may be shown
    if (!valueText(static_cast<int>(id), value, shown))
        return kInvalidArgument;
    copyText(text, shown, kTextRoom);
    return kOk;
}

// Takes what the display shows, as every interface reads it.
Result ZalvoVst3::getParamValueByString(ParamId id, Utf16* text, ParamValue* value)
{
    char ascii[kTextRoom];
    if (!text || !value || !isKnown(id))
        return kInvalidArgument;
    if (!asciiOf(text, ascii))
        return kFalse;  // no text we ever show
    return valueOfText(static_cast<int>(id), ascii, *value) ? kOk : kFalse;
}

// Plain and normalised are the same numbers: hosts that set plain values (Ardour's Lua
// does) give exactly what a VST 2.4 host would. Either way the answer is one a host may be
// shown, whatever it asked about.
ParamValue ZalvoVst3::normalizedParamToPlain(ParamId id, ParamValue value)
{
    return plainParamToNormalized(id, value);
}

ParamValue ZalvoVst3::plainParamToNormalized(ParamId id, ParamValue plain)
{
    if (!isKnown(id))
        return 0.0;
    return isControl(id) ? shownValue(plain, kParameters[id]) : bypassOn(plain) ? 1.0 : 0.0;
}

ParamValue ZalvoVst3::getParamNormalized(ParamId id)
{
    return isKnown(id) ? controllerValues[id].load(std::memory_order_relaxed) : 0.0;
}

Result ZalvoVst3::setParamNormalized(ParamId id, ParamValue value)
{
    if (!isKnown(id) || std::isnan(value))
        return kInvalidArgument;
    controllerValues[id].store(plainParamToNormalized(id, value), std::memory_order_relaxed);
    return kOk;
}

// The latency never changes, so there is nothing to tell the host: the handler is not kept.
Result ZalvoVst3::setComponentHandler(Unknown*) { return kOk; }

void* ZalvoVst3::createView(const char*) { return nullptr; }  // no editor of its own
