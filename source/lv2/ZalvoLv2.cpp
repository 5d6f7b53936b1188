// Zalvo through the LV2 interface: one descriptor whose instances own a Zalvo. The ports
// are the parameter table's (Lv2Plugin.h); each run hands the effect the five control
// values as a VST 2.4 host's setParameter would, then one block on the 32-bit path, so both
// interfaces give the same bits for the same values and the same blocks.
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "FloatEnvironment.h"
#include "HostEntry.h"
#include "Lv2Plugin.h"
#include "Zalvo.h"

namespace {

constexpr int kChannels = 2;

class ZalvoLv2 {
public:
    explicit ZalvoLv2(float rate) { effect.setSampleRate(rate); }

    void connect(std::uint32_t port, void* data)
    {
        if (port >= kPortCount)
            return;  // the host's mistake: there is no such port
        ports[port] = static_cast<float*>(data);
    }

    void run(std::uint32_t frames)
    {
        // The host may write a control port until the call; its value then holds for the block.
        for (int index = 0; index < kParamCount; ++index)
            if (const float* control = ports[controlPort(index)])
                effect.setParameter(index, *control);
        if (float* latency = ports[kPortLatency])
            *latency = static_cast<float>(Zalvo::kLatencyFrames);
        const float* inputs[kChannels] = {ports[kPortInLeft], ports[kPortInRight]};
        float* outputs[kChannels] = {ports[kPortOutLeft], ports[kPortOutRight]};
        // A block longer than the effect counts is run in pieces, as a VST 2.4 host would.
        constexpr std::uint32_t kLongest = 1u << 30;
        for (std::uint32_t done = 0; done < frames;) {
            const std::uint32_t piece = frames - done < kLongest ? frames - done : kLongest;
            const float* pieceInputs[kChannels] = {inputs[0] ? inputs[0] + done : nullptr,
                                                   inputs[1] ? inputs[1] + done : nullptr};
            float* pieceOutputs[kChannels] = {outputs[0] ? outputs[0] + done : nullptr,
                                              outputs[1] ? outputs[1] + done : nullptr};
            effect.process(pieceInputs, pieceOutputs, static_cast<int>(piece));
            done += piece;
        }
    }

    // Activation readies a fresh run: filters and clipper as new, the noise going on.
    void activate() { effect.resetSignal(); }

    // On the C heap, as the other interfaces' instances: no C++ run time, and null when
    // memory runs out.
    static void* operator new(std::size_t size) noexcept { return std::malloc(size); }
    static void operator delete(void* memory) noexcept { std::free(memory); }

private:
    Zalvo effect;
    float* ports[kPortCount] = {};
};

ZalvoLv2* instanceOf(LV2_Handle handle) { return static_cast<ZalvoLv2*>(handle); }

// The host's rate as the float a VST 2.4 host would pass: a double beyond the float range
// becomes the infinity of its sign, as the processor's conversion gives (the conversion
// itself is undefined there in C++).
float rateOf(double rate)
{
    constexpr double kFloatOverflow = 0x1.ffffffp127;  // halfway past the largest float
    if (std::fabs(rate) >= kFloatOverflow)
        return std::signbit(rate) ? -HUGE_VALF : HUGE_VALF;
    return static_cast<float>(rate);
}

// Every entry the host calls realigns the stack and runs in the default floating-point
// environment, the host's own given back on return.
HOST_ENTRY LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*,
                                  const LV2_Feature* const*)
{
    const FloatEnvironmentGuard environment;
    return new ZalvoLv2(rateOf(rate));
}

HOST_ENTRY void connectPort(LV2_Handle handle, std::uint32_t port, void* data)
{
    if (handle)
        instanceOf(handle)->connect(port, data);
}

HOST_ENTRY void activate(LV2_Handle handle)
{
    const FloatEnvironmentGuard environment;
    if (handle)
        instanceOf(handle)->activate();
}

HOST_ENTRY void run(LV2_Handle handle, std::uint32_t frames)
{
    const FloatEnvironmentGuard environment;
    if (handle)
        instanceOf(handle)->run(frames);
}

HOST_ENTRY void deactivate(LV2_Handle) {}

HOST_ENTRY void cleanup(LV2_Handle handle)
{
    const FloatEnvironmentGuard environment;
    delete instanceOf(handle);
}

// No extension: hosts keep the controls by symbol, which is the whole state.
HOST_ENTRY const void* extensionData(const char*) { return nullptr; }

constexpr LV2_Descriptor kDescriptor = {
    kLv2Uri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HOST_ENTRY const LV2_Descriptor* lv2_descriptor(
    std::uint32_t index)
{
    return index == 0 ? &kDescriptor : nullptr;
}
