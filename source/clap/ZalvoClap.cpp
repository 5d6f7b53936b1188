#include "ZalvoClap.h"

#include "SavedState.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "BlockChanges.h"
#include "FloatEnvironment.h"
#include "HostEntry.h"
#include "Text.h"

using namespace clap;

namespace {

// Each function a host calls through the plug-in struct or an extension table lands here
// first: the plug-in pointer leads to the instance, and the work runs in the default
// floating-point environment with the host's given back after.
template <auto Method>
struct Door;

template <typename R, typename... Args, R (ZalvoClap::*Method)(Args...)>
struct Door<Method> {
    HOST_ENTRY static R ZALVO_CLAP_CALL call(const Plugin* plugin, Args... args)
    {
        const FloatEnvironmentGuard environment;
        if (!plugin || !plugin->pluginData)
            return R();
        return (static_cast<ZalvoClap*>(plugin->pluginData)->*Method)(args...);
    }
};

constexpr PluginAudioPorts kAudioPorts = {
    Door<&ZalvoClap::portCount>::call,
    Door<&ZalvoClap::portInfo>::call,
};

constexpr PluginParams kParams = {
    Door<&ZalvoClap::paramCount>::call,   Door<&ZalvoClap::paramInfo>::call,
    Door<&ZalvoClap::paramValue>::call,   Door<&ZalvoClap::valueToText>::call,
    Door<&ZalvoClap::textToValue>::call,  Door<&ZalvoClap::flush>::call,
};

constexpr PluginState kState = {
    Door<&ZalvoClap::save>::call,
    Door<&ZalvoClap::load>::call,
};

constexpr PluginLatency kLatency = {Door<&ZalvoClap::latencyFrames>::call};
constexpr PluginTail kTail = {Door<&ZalvoClap::tailFrames>::call};

constexpr std::uint32_t kChannels = 2;
constexpr std::uint32_t kParamTotal = kParamCount + 1;  // the controls, then the bypass

bool isControl(Id id) { return id < static_cast<Id>(kParamCount); }
bool isBypass(Id id) { return id == static_cast<Id>(kBypass.id); }

constexpr bool noControlHasALabel()
{
    for (const ParameterInfo& control : kParameters)
        if (control.label[0] != 0)
            return false;
    return true;
}
static_assert(noControlHasALabel(), "value_to_text shows the display alone; add the label");

// The host's stereo buffer of this sample size: both channel pointers, or null.
template <typename Sample>
Sample* const* stereoOf(const AudioBuffer& buffer)
{
    Sample* const* channels;
    if constexpr (sizeof(Sample) == sizeof(float))
        channels = buffer.data32;
    else
        channels = buffer.data64;
    if (buffer.channelCount != kChannels || !channels || !channels[0] || !channels[1])
        return nullptr;
    return channels;
}

// After a call the host got wrong: the output silenced where it can be found.
void silence(const Process& data, std::uint32_t frames)
{
    if (data.audioOutputsCount < 1 || !data.audioOutputs)
        return;
    const AudioBuffer& out = data.audioOutputs[0];
    const std::uint32_t channels = out.channelCount < kChannels ? out.channelCount : kChannels;
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
        if (out.data64 && out.data64[channel])
            std::memset(out.data64[channel], 0, frames * sizeof(double));
        else if (!out.data64 && out.data32 && out.data32[channel])
            std::memset(out.data32[channel], 0, frames * sizeof(float));
    }
}

// The host's event list as BlockChanges reads it: one queue per parameter, holding that
// parameter's value events in the list's order. Each queue remembers where its last point
// was found, so reading the points in order walks the list once.
class EventQueues {
public:
    struct Slot {
        Id id;
        int count;
        mutable std::uint32_t position;  // of the point `ordinal` in the list
        mutable int ordinal;
    };
    using Queue = const Slot*;

    explicit EventQueues(const InputEvents* given) :
        list(given && given->size && given->get ? given : nullptr),
        size(list ? list->size(list) : 0)
    {
        for (std::uint32_t id = 0; id < kParamTotal; ++id)
            slots[id] = Slot{id, 0, 0, 0};
        for (std::uint32_t position = 0; position < size; ++position)
            if (const EventParamValue* change = valueEvent(position))
                ++slots[change->paramId].count;
    }

    int queueCount() const { return static_cast<int>(kParamTotal); }
    Queue queue(int index) const { return &slots[index]; }
    std::uint32_t id(Queue queue) const { return queue->id; }
    int pointCount(Queue queue) const { return queue->count; }
    bool point(Queue queue, int index, int& offset, double& value) const
    {
        if (index < queue->ordinal)
            queue->position = 0, queue->ordinal = 0;
        for (; queue->position < size; ++queue->position) {
            const EventParamValue* change = valueEvent(queue->position);
            if (!change || change->paramId != queue->id)
                continue;
            if (queue->ordinal == index) {
                const std::uint32_t time = change->header.time;
                offset = time > static_cast<std::uint32_t>(INT32_MAX) ? INT32_MAX
                                                                        : static_cast<int>(time);
                value = change->value;
                return true;
            }
            ++queue->ordinal;
        }
        return false;
    }

private:
    // The event at `position` when it sets one of our parameters, else null: other spaces,
    // other types (modulation included: no parameter accepts it) and short events are not
    // ours.
    const EventParamValue* valueEvent(std::uint32_t position) const
    {
        const EventHeader* event = list->get(list, position);
        if (!event || event->spaceId != kCoreEventSpace || event->type != kEventParamValue ||
            event->size < sizeof(EventParamValue))
            return nullptr;
        const auto* change = reinterpret_cast<const EventParamValue*>(event);
        return change->paramId < kParamTotal ? change : nullptr;
    }

    const InputEvents* list;
    std::uint32_t size;
    Slot slots[kParamTotal];
};
using EventChanges = BlockChanges<EventQueues>;

}  // namespace

const Plugin* ZalvoClap::create(const Host* host)
{
    ZalvoClap* instance = new ZalvoClap(host);
    return instance ? &instance->face : nullptr;
}

ZalvoClap::ZalvoClap(const Host* host) : host(host)
{
    face.desc = &kDescriptor;
    face.pluginData = this;
    face.init = Door<&ZalvoClap::init>::call;
    face.destroy = Door<&ZalvoClap::destroy>::call;
    face.activate = Door<&ZalvoClap::activate>::call;
    face.deactivate = Door<&ZalvoClap::deactivate>::call;
    face.startProcessing = Door<&ZalvoClap::startProcessing>::call;
    face.stopProcessing = Door<&ZalvoClap::stopProcessing>::call;
    face.reset = Door<&ZalvoClap::reset>::call;
    face.process = Door<&ZalvoClap::process>::call;
    face.getExtension = Door<&ZalvoClap::extension>::call;
    face.onMainThread = Door<&ZalvoClap::onMainThread>::call;
}

// ---------------------------------------------------------------------------------------
// Life cycle. Nothing here allocates beyond the instance itself, so activation only takes
// the rate: the effect processes blocks of any length.

bool ZalvoClap::init()
{
    if (host && host->getExtension)
        hostParams = static_cast<const HostParams*>(host->getExtension(host, kParamsId));
    return true;
}

void ZalvoClap::destroy() { delete this; }

bool ZalvoClap::activate(double sampleRate, std::uint32_t, std::uint32_t)
{
    const float rate = static_cast<float>(sampleRate);
    if (!(rate > 0.0f) || !std::isfinite(rate))
        return false;
    effect.setSampleRate(rate);
    active = true;
    return true;
}

void ZalvoClap::deactivate() { active = false; }
bool ZalvoClap::startProcessing() { return active; }
void ZalvoClap::stopProcessing() {}
void ZalvoClap::reset() { effect.resetSignal(); }
void ZalvoClap::onMainThread() {}

const void* ZalvoClap::extension(const char* id)
{
    if (!id)
        return nullptr;
    if (std::strcmp(id, kAudioPortsId) == 0)
        return &kAudioPorts;
    if (std::strcmp(id, kParamsId) == 0)
        return &kParams;
    if (std::strcmp(id, kStateId) == 0)
        return &kState;
    if (std::strcmp(id, kLatencyId) == 0)
        return &kLatency;
    if (std::strcmp(id, kTailId) == 0)
        return &kTail;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Processing: the block is cut at every parameter event, and each piece runs through the
// effect as one VST 2.4 block would, with the values that hold from its first frame.

void ZalvoClap::apply(std::uint32_t id, double value)
{
    if (isControl(id)) {
        effect.setParameter(kParameters[id].index, static_cast<float>(value));
    } else if (isBypass(id)) {
        effect.setBypass(bypassOn(value));
        bypassSetting.store(bypassOn(value), std::memory_order_relaxed);
    }
}

std::int32_t ZalvoClap::process(const Process* data)
{
    if (!data)
        return kProcessError;
    const EventQueues events(data->inEvents);
    EventChanges changes(events, kParamTotal);
    auto apply = [this](std::uint32_t id, double value) { this->apply(id, value); };
    const std::uint32_t frames = data->framesCount;
    const bool fits = frames <= static_cast<std::uint32_t>(INT32_MAX);
    const AudioBuffer* in = data->audioInputsCount >= 1 ? data->audioInputs : nullptr;
    AudioBuffer* out = data->audioOutputsCount >= 1 ? data->audioOutputs : nullptr;
    auto run = [&](auto* const* inputs, auto* const* outputs) {
        if (!inputs || !outputs)
            return false;
        changes.runInPieces(static_cast<int>(frames), apply, [&](int start, int count) {
            using Sample = std::remove_reference_t<decltype(*outputs[0])>;
            const Sample* pieceIn[kChannels] = {inputs[0] + start, inputs[1] + start};
            Sample* pieceOut[kChannels] = {outputs[0] + start, outputs[1] + start};
            effect.process(pieceIn, pieceOut, count);
        });
        return true;
    };
    bool ran = false;
    if (active && fits && in && out && (out->data64 != nullptr) == (in->data64 != nullptr))
        ran = out->data64 ? run(stereoOf<double>(*in), stereoOf<double>(*out))
                          : run(stereoOf<float>(*in), stereoOf<float>(*out));
    if (!ran) {
        // The values arrive whatever else the host got wrong.
        changes.applyRest(apply);
        if (fits)
            silence(*data, frames);
        return kProcessError;
    }
    out->constantMask = 0;
    return kProcessContinue;
}

// Outside processing (or between blocks) the host hands the events over here.
void ZalvoClap::flush(const InputEvents* in, const OutputEvents*)
{
    const EventQueues events(in);
    EventChanges(events, kParamTotal).applyRest([this](std::uint32_t id, double value) {
        apply(id, value);
    });
}

// ---------------------------------------------------------------------------------------
// Ports: one stereo pair, processed in place if the host likes.

std::uint32_t ZalvoClap::portCount(bool) { return 1; }

bool ZalvoClap::portInfo(std::uint32_t index, bool isInput, AudioPortInfo* info)
{
    if (!info || index != 0)
        return false;
    info->id = 0;
    copyText(info->name, isInput ? "Stereo In" : "Stereo Out");
    // Both sides of a call must have one sample size: the effect takes one type through.
    info->flags = kPortIsMain | kPortSupports64Bits | kPortRequiresCommonSampleSize;
    info->channelCount = kChannels;
    info->portType = kPortStereo;
    info->inPlacePair = 0;
    return true;
}

// ---------------------------------------------------------------------------------------
// Parameters, from the one table; the bypass after them.

std::uint32_t ZalvoClap::paramCount() { return kParamTotal; }

bool ZalvoClap::paramInfo(std::uint32_t index, ParamInfo* info)
{
    if (!info || index >= kParamTotal)
        return false;
    info->id = index;
    info->cookie = nullptr;
    copyText(info->module, "");
    if (isControl(index)) {
        const ParameterInfo& control = kParameters[index];
        info->flags = kParamIsAutomatable;
        copyText(info->name, control.name);
        info->minValue = control.minimum;
        info->maxValue = control.maximum;
        info->defaultValue = control.defaultValue;
    } else {
        info->flags = kParamIsAutomatable | kParamIsStepped | kParamIsBypass;
        copyText(info->name, kBypass.name);
        info->minValue = 0.0;
        info->maxValue = 1.0;
        info->defaultValue = 0.0;
    }
    return true;
}

bool ZalvoClap::paramValue(Id id, double* value)
{
    if (!value)
        return false;
    if (isControl(id))
        *value = shownValue(effect.parameter(static_cast<int>(id)), kParameters[id]);
    else if (isBypass(id))
        *value = bypassSetting.load(std::memory_order_relaxed) ? 1.0 : 0.0;
    else
        return false;
    return true;
}

// The VST 2.4 display of the value as a host may be shown it, within the room the host gives.
bool ZalvoClap::valueToText(Id id, double value, char* text, std::uint32_t capacity)
{
    char shown[kDisplayTextSize];
    if (isControl(id))
        value = shownValue(value, kParameters[id]);
    if (!text || capacity == 0 || id > static_cast<Id>(kBypass.id) ||
        !valueText(static_cast<int>(id), value, shown))
        return false;
    copyText(text, shown, capacity < kDisplayTextSize ? static_cast<int>(capacity)
                                                      : kDisplayTextSize);
    return true;
}

bool ZalvoClap::textToValue(Id id, const char* text, double* value)
{
    char ascii[kNameSize];
    if (!text || !value || !(isControl(id) || isBypass(id)) || !asciiOf(text, ascii))
        return false;
    return valueOfText(static_cast<int>(id), ascii, *value);
}

// ---------------------------------------------------------------------------------------
// State: the bytes every interface with a bypass saves (SavedState.h). Streams may move
// fewer bytes than asked.

bool ZalvoClap::save(const OutputStream* stream)
{
    if (!stream || !stream->write)
        return false;
    unsigned char bytes[kSavedStateSize];
    saveStateWithBypass(effect, bytes);
    for (std::uint64_t done = 0; done < sizeof bytes;) {
        const std::int64_t put = stream->write(stream, bytes + done, sizeof bytes - done);
        if (put <= 0 || static_cast<std::uint64_t>(put) > sizeof bytes - done)
            return false;
        done += static_cast<std::uint64_t>(put);
    }
    return true;
}

// The five values are read before anything changes: a stream that is short or fails
// before their end changes nothing. The bypass's tail follows them, if the state has one.
bool ZalvoClap::load(const InputStream* stream)
{
    if (!stream || !stream->read)
        return false;
    unsigned char chunk[Zalvo::kStateSize];
    for (std::uint64_t done = 0; done < sizeof chunk;) {
        const std::int64_t got = stream->read(stream, chunk + done, sizeof chunk - done);
        if (got <= 0 || static_cast<std::uint64_t>(got) > sizeof chunk - done)
            return false;
        done += static_cast<std::uint64_t>(got);
    }
    unsigned char tail[kStateTailSize];
    std::uint64_t tailCount = 0;
    while (tailCount < sizeof tail) {
        const std::int64_t got = stream->read(stream, tail + tailCount, sizeof tail - tailCount);
        if (got <= 0 || static_cast<std::uint64_t>(got) > sizeof tail - tailCount)
            break;
        tailCount += static_cast<std::uint64_t>(got);
    }
    loadStateWithBypass(effect, chunk, tail, static_cast<int>(tailCount));
    bypassSetting.store(effect.bypass(), std::memory_order_relaxed);
    if (hostParams && hostParams->rescan)
        hostParams->rescan(host, kParamRescanValues);
    return true;
}

std::uint32_t ZalvoClap::latencyFrames() { return Zalvo::kLatencyFrames; }
std::uint32_t ZalvoClap::tailFrames() { return effect.tailFrames(); }
