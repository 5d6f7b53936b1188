// Fuzz target: the input is a script of host actions played against live instances through
// their AEffect records, exactly as a host would call them. Beside each instance runs a
// shadow on the reference kernel that gets every call too: any crash, sanitizer report,
// non-finite output sample, or output or signal state that differs from the shadow's by one
// bit is a finding, so every input also tests the kernels.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "SignalKernels.h"
#include "Zalvo.h"
#include "ZalvoTestAccess.h"

AudioEffect* createEffectInstance(audioMasterCallback audioMaster);

namespace {

constexpr int kMaxInstances = 4;
constexpr VstInt32 kMaxFrames = 4096;
constexpr VstInt32 kHighestOpcode = 90;
// Large enough for every structure a request may point at (pin, parameter and speaker
// properties, MIDI program names, patch chunk info); the plug-in must not rely on more.
constexpr std::size_t kStructureBytes = 512;

Zalvo& zalvoOf(AEffect* effect) { return *static_cast<Zalvo*>(effect->object); }

// The script also chooses which signal kernel an instance runs, so each one meets the input;
// its shadow stays on the reference.
void chooseKernel(AEffect* effect, SignalKernel kernel)
{
    if (signalKernelRuns(kernel))
        ZalvoTestAccess::setKernel(zalvoOf(effect), kernel);
}

void requireSameBits(const void* a, const void* b, std::size_t bytes)
{
    if (std::memcmp(a, b, bytes) != 0)
        __builtin_trap();
}

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// The text limit a request documents, not counting the NUL; 0 when it returns no text.
std::size_t textLimit(VstInt32 opcode)
{
    switch (opcode) {
    case effGetProgramName:
    case effGetProgramNameIndexed:
        return kVstMaxProgNameLen;
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
        return kVstMaxParamStrLen;
    case effGetEffectName:
        return kVstMaxEffectNameLen;
    case effGetVendorString:
    case effGetProductString:
    case effShellGetNextPlugin:
        return kVstMaxVendorStrLen;
    default:
        return 0;
    }
}

bool takesString(VstInt32 opcode)
{
    return opcode == effSetProgramName || opcode == effCanDo || opcode == effString2Parameter;
}

// Requests whose pointer argument is where the plug-in stores a pointer of its own.
bool takesPointerSlot(VstInt32 opcode)
{
    return opcode == effEditGetRect || opcode == effGetSpeakerArrangement;
}

float anyFloat(FuzzedDataProvider& data)
{
    switch (data.ConsumeIntegralInRange(0, 7)) {
    case 0:
        return NAN;
    case 1:
        return INFINITY;
    case 2:
        return -INFINITY;
    case 3:
        return data.ConsumeFloatingPointInRange(0.0f, 1.0f);
    case 4:
        return -data.ConsumeFloatingPointInRange(0.0f, 1e30f);
    default: {
        const std::uint32_t bits = data.ConsumeIntegral<std::uint32_t>();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    }
}

void requireFinite(double sample)
{
    if (!std::isfinite(sample))
        __builtin_trap();
}

class Script {
public:
    explicit Script(FuzzedDataProvider& data) : data(data) {}
    ~Script()
    {
        for (const Live& instance : live)
            for (AEffect* effect : {instance.effect, instance.shadow})
                effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }

    void step()
    {
        if (live.empty()) {
            create();
            return;
        }
        const Live instance = live[data.ConsumeIntegralInRange<std::size_t>(0, live.size() - 1)];
        switch (data.ConsumeIntegralInRange(0, 9)) {
        case 0:
            create();
            break;
        case 1:
            close(instance);
            break;
        case 2:
            request(instance);
            break;
        case 3: {
            const VstInt32 index = parameterIndex();
            const float value = anyFloat(data);
            for (AEffect* effect : {instance.effect, instance.shadow})
                effect->setParameter(effect, index, value);
            break;
        }
        case 4: {
            const VstInt32 index = parameterIndex();
            const float value = instance.effect->getParameter(instance.effect, index);
            const float shadowValue = instance.shadow->getParameter(instance.shadow, index);
            requireSameBits(&value, &shadowValue, sizeof value);
            break;
        }
        case 5: {
            const float rate = anyFloat(data);
            for (AEffect* effect : {instance.effect, instance.shadow})
                effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, rate);
            break;
        }
        case 6:
            process<float>(instance);
            break;
        case 7:
            process<double>(instance);
            break;
        case 8:
            for (AEffect* effect : {instance.effect, instance.shadow})
                chunkRoundTrip(effect);
            break;
        default:
            chooseKernel(instance.effect,
                         static_cast<SignalKernel>(data.ConsumeIntegralInRange(0, 2)));
            break;
        }
    }

private:
    // A fuzzed instance and its shadow on the reference kernel, with the same noise seeds.
    struct Live {
        AEffect* effect;
        AEffect* shadow;
    };

    void create()
    {
        if (live.size() >= kMaxInstances)
            return;
        AudioEffect* instance = createEffectInstance(hostCallback);
        AudioEffect* shadow = createEffectInstance(hostCallback);
        if (!instance || !shadow)
            __builtin_trap();
        Live pair{instance->getAeffect(), shadow->getAeffect()};
        ZalvoTestAccess::setKernel(zalvoOf(pair.shadow), SignalKernel::reference);
        ZalvoTestAccess::copyNoise(zalvoOf(pair.effect), zalvoOf(pair.shadow));
        live.push_back(pair);
    }

    void close(const Live& instance)
    {
        for (AEffect* effect : {instance.effect, instance.shadow})
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        for (std::size_t i = 0; i < live.size(); ++i)
            if (live[i].effect == instance.effect) {
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
    }

    VstInt32 parameterIndex()
    {
        return data.ConsumeBool() ? data.ConsumeIntegralInRange<VstInt32>(-1, 6)
                                  : data.ConsumeIntegral<VstInt32>();
    }

    void request(const Live& instance)
    {
        AEffect* effect = instance.effect;
        VstInt32 opcode = data.ConsumeIntegralInRange<VstInt32>(0, kHighestOpcode);
        if (data.ConsumeIntegralInRange(0, 15) == 0)
            opcode = data.ConsumeIntegral<VstInt32>();
        if (opcode == effClose) {
            close(instance);
            return;
        }
        const VstInt32 index = data.ConsumeBool() ? data.ConsumeIntegralInRange<VstInt32>(-1, 6)
                                                  : data.ConsumeIntegral<VstInt32>();
        const VstIntPtr value = data.ConsumeIntegral<VstIntPtr>();
        const float opt = anyFloat(data);
        const bool passNull = data.ConsumeIntegralInRange(0, 7) == 0;

        if (opcode == effGetChunk || opcode == effSetChunk) {
            chunkRequest(instance, opcode, index, passNull);
            return;
        }
        void* ptr = nullptr;
        std::vector<char> buffer;
        void* slot = nullptr;
        if (passNull) {
            ptr = nullptr;
        } else if (const std::size_t limit = textLimit(opcode)) {
            buffer.assign(limit + 1, '\x7f');
            ptr = buffer.data();
        } else if (takesString(opcode)) {
            const std::string text = data.ConsumeRandomLengthString(64);
            buffer.assign(text.begin(), text.end());
            buffer.push_back(0);
            ptr = buffer.data();
        } else if (takesPointerSlot(opcode)) {
            ptr = &slot;
        } else {
            buffer.assign(kStructureBytes, 0);
            ptr = buffer.data();
        }
        // The shadow gets the request too, with a buffer of its own holding the same bytes.
        std::vector<char> shadowBuffer = buffer;
        void* shadowSlot = nullptr;
        void* shadowPtr = shadowBuffer.data();
        if (!ptr)
            shadowPtr = nullptr;
        else if (ptr == &slot)
            shadowPtr = &shadowSlot;
        effect->dispatcher(effect, opcode, index, value, ptr, opt);
        instance.shadow->dispatcher(instance.shadow, opcode, index, value, shadowPtr, opt);

        if (const std::size_t limit = textLimit(opcode);
            limit && ptr && !std::memchr(buffer.data(), 0, limit + 1)) {
            // The plug-in either left the buffer alone or wrote a terminated text.
            for (std::size_t i = 0; i <= limit; ++i)
                if (buffer[i] != '\x7f')
                    __builtin_trap();
        }
    }

    void chunkRequest(const Live& instance, VstInt32 opcode, VstInt32 index, bool passNull)
    {
        if (opcode == effGetChunk) {
            for (AEffect* effect : {instance.effect, instance.shadow}) {
                void* chunk = nullptr;
                const VstIntPtr size = effect->dispatcher(effect, effGetChunk, index, 0,
                                                          passNull ? nullptr : &chunk, 0.0f);
                readChunk(chunk, size);
            }
            return;
        }
        // Chunks of every length and content, as a damaged session file would hold.
        std::vector<std::uint8_t> bytes =
            data.ConsumeBytes<std::uint8_t>(data.ConsumeIntegralInRange<std::size_t>(0, 64));
        for (AEffect* effect : {instance.effect, instance.shadow}) {
            std::vector<std::uint8_t> copy = bytes;
            effect->dispatcher(effect, effSetChunk, index, static_cast<VstIntPtr>(copy.size()),
                               passNull || copy.empty() ? nullptr : copy.data(), 0.0f);
        }
    }

    void chunkRoundTrip(AEffect* effect)
    {
        void* chunk = nullptr;
        const VstIntPtr size = effect->dispatcher(effect, effGetChunk, 0, 0, &chunk, 0.0f);
        readChunk(chunk, size);
        if (chunk && size > 0) {
            std::vector<std::uint8_t> copy(static_cast<const std::uint8_t*>(chunk),
                                           static_cast<const std::uint8_t*>(chunk) + size);
            effect->dispatcher(effect, effSetChunk, 1, size, copy.data(), 0.0f);
        }
    }

    // Touches every byte the plug-in says it handed over, so a short block shows up.
    static void readChunk(const void* chunk, VstIntPtr size)
    {
        if (size < 0 || (size > 0 && !chunk))
            __builtin_trap();
        volatile std::uint8_t sum = 0;
        for (VstIntPtr i = 0; i < size; ++i)
            sum = sum + static_cast<const std::uint8_t*>(chunk)[i];
    }

    template <typename Sample>
    void process(const Live& instance)
    {
        VstInt32 frames = data.ConsumeIntegralInRange<VstInt32>(0, kMaxFrames);
        if (data.ConsumeIntegralInRange(0, 31) == 0)
            frames = -data.ConsumeIntegralInRange<VstInt32>(0, kMaxFrames);
        const std::size_t length = frames > 0 ? static_cast<std::size_t>(frames) : 1;
        std::vector<Sample> left(length), right(length), outLeft(length), outRight(length);
        fill(left);
        fill(right);
        std::vector<Sample> shadowLeft = left, shadowRight = right;
        std::vector<Sample> shadowOutLeft(length), shadowOutRight(length);
        const bool inPlace = data.ConsumeBool();
        Sample* inputs[2] = {left.data(), right.data()};
        Sample* separate[2] = {outLeft.data(), outRight.data()};
        Sample** outputs = inPlace ? inputs : separate;
        Sample* shadowInputs[2] = {shadowLeft.data(), shadowRight.data()};
        Sample* shadowOutputs[2] = {shadowOutLeft.data(), shadowOutRight.data()};
        AEffect* effect = instance.effect;
        AEffect* shadow = instance.shadow;
        if constexpr (std::is_same_v<Sample, float>) {
            effect->processReplacing(effect, inputs, outputs, frames);
            shadow->processReplacing(shadow, shadowInputs, shadowOutputs, frames);
        } else {
            effect->processDoubleReplacing(effect, inputs, outputs, frames);
            shadow->processDoubleReplacing(shadow, shadowInputs, shadowOutputs, frames);
        }
        for (VstInt32 frame = 0; frame < frames; ++frame) {
            requireFinite(outputs[0][frame]);
            requireFinite(outputs[1][frame]);
        }
        if (frames > 0) {
            const std::size_t bytes = static_cast<std::size_t>(frames) * sizeof(Sample);
            requireSameBits(outputs[0], shadowOutputs[0], bytes);
            requireSameBits(outputs[1], shadowOutputs[1], bytes);
        }
        if (!ZalvoTestAccess::firstDifference(zalvoOf(effect), zalvoOf(shadow)).empty())
            __builtin_trap();
    }

    // A block's worth of samples from few input bytes: raw bits repeated, a constant, or a
    // sine of any amplitude, with the special values mixed in.
    template <typename Sample>
    void fill(std::vector<Sample>& samples)
    {
        const int mode = data.ConsumeIntegralInRange(0, 3);
        if (mode == 0) {
            std::vector<std::uint8_t> raw = data.ConsumeBytes<std::uint8_t>(
                data.ConsumeIntegralInRange<std::size_t>(sizeof(Sample), 16 * sizeof(Sample)));
            // The script may run out of bytes; what is missing reads as zero.
            raw.resize(std::max<std::size_t>(sizeof(Sample),
                                             ((raw.size() + sizeof(Sample) - 1) / sizeof(Sample)) *
                                                 sizeof(Sample)));
            const std::size_t count = raw.size() / sizeof(Sample);
            for (std::size_t i = 0; i < samples.size(); ++i)
                std::memcpy(&samples[i], raw.data() + (i % count) * sizeof(Sample), sizeof(Sample));
            return;
        }
        const double amplitude = mode == 1 ? anyFloat(data)
                                           : data.ConsumeFloatingPointInRange(-64.0, 64.0);
        const double step = data.ConsumeFloatingPointInRange(0.0, 3.2);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<Sample>(mode == 1 ? amplitude
                                                       : amplitude * std::sin(step * double(i)));
        if (mode == 3 && !samples.empty())
            samples[data.ConsumeIntegralInRange<std::size_t>(0, samples.size() - 1)] =
                static_cast<Sample>(anyFloat(data));
    }

    FuzzedDataProvider& data;
    std::vector<Live> live;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    Script script(data);
    while (data.remaining_bytes() > 0)
        script.step();
    return 0;
}
