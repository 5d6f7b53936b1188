// Fuzz target for the LV2 surface: the input is a script of host calls played against live
// instances through the descriptor, exactly as an LV2 host makes them: instances at any
// rate, ports connected to buffers, to one shared buffer or to nothing, any control value,
// runs of up to 4096 frames of any samples, activation in any order, cleanup at any time.
// Beside each instance runs a plain Zalvo made with the same noise seeds that gets what the
// binding should hand it: the connected controls before each run, then the block. Any
// crash, sanitizer report, non-finite output sample, latency other than 1, or output that
// differs from the shadow's by one bit is a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Lv2Plugin.h"
#include "Zalvo.h"

extern "C" const LV2_Descriptor* lv2_descriptor(std::uint32_t index);

namespace {

constexpr int kMaxInstances = 4;
constexpr std::uint32_t kMaxFrames = 4096;
constexpr std::uint32_t kAudioPorts = 4;

float anyFloat(FuzzedDataProvider& data)
{
    switch (data.ConsumeIntegralInRange(0, 5)) {
    case 0:
        return NAN;
    case 1:
        return data.ConsumeBool() ? INFINITY : -INFINITY;
    case 2:
    case 3:
        return data.ConsumeFloatingPointInRange(0.0f, 1.0f);
    default: {
        const std::uint32_t bits = data.ConsumeIntegral<std::uint32_t>();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    }
}

double anyRate(FuzzedDataProvider& data)
{
    constexpr double kRates[] = {44100.0, 48000.0, 96000.0, 22050.0, 768000.0, 1.0, 0.0,
                                 -48000.0, 1e300, NAN, INFINITY};
    if (data.ConsumeBool())
        return kRates[data.ConsumeIntegralInRange<std::size_t>(0, std::size(kRates) - 1)];
    return data.ConsumeFloatingPoint<double>();
}

void require(bool holds)
{
    if (!holds)
        __builtin_trap();
}

// The binding's rate as its own, for the shadow: what the float conversion gives, with the
// infinities beyond the float range.
float floatRate(double rate)
{
    if (std::fabs(rate) >= 0x1.ffffffp127)
        return std::signbit(rate) ? -INFINITY : INFINITY;
    return static_cast<float>(rate);
}

struct Live {
    LV2_Handle handle = nullptr;
    std::unique_ptr<Zalvo> shadow;
    float controls[kParamCount];
    bool connectedControl[kParamCount];
    float latency = 0.0f;
    bool latencyConnected = false;
    // Which buffer each audio port is on: 0 to 3 its own, 4 one shared buffer, -1 none.
    int audio[kAudioPorts] = {-1, -1, -1, -1};
};

class Script {
public:
    explicit Script(FuzzedDataProvider& data) : data(data), descriptor(lv2_descriptor(0)) {}
    ~Script()
    {
        for (const auto& live : instances)
            descriptor->cleanup(live->handle);
    }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    void step()
    {
        if (instances.empty() || data.ConsumeIntegralInRange(0, 15) == 0) {
            create();
            return;
        }
        const std::size_t which = data.ConsumeIntegralInRange<std::size_t>(0, instances.size() - 1);
        Live& live = *instances[which];
        switch (data.ConsumeIntegralInRange(0, 9)) {
        case 0:
            descriptor->cleanup(live.handle);
            instances.erase(instances.begin() + static_cast<std::ptrdiff_t>(which));
            break;
        case 1:
            descriptor->activate(live.handle);
            live.shadow->resetSignal();
            break;
        case 2:
            descriptor->deactivate(live.handle);
            break;
        case 3: {
            const int index = data.ConsumeIntegralInRange(0, kParamCount - 1);
            live.connectedControl[index] = data.ConsumeIntegralInRange(0, 3) != 0;
            descriptor->connect_port(live.handle, controlPort(index),
                                     live.connectedControl[index] ? &live.controls[index] : nullptr);
            break;
        }
        case 4:
            live.latencyConnected = data.ConsumeBool();
            descriptor->connect_port(live.handle, kPortLatency,
                                     live.latencyConnected ? &live.latency : nullptr);
            break;
        case 5:
            // A port that does not exist: ignored.
            descriptor->connect_port(live.handle,
                                     kPortCount + data.ConsumeIntegral<std::uint16_t>(), &live.latency);
            break;
        case 6:
            for (std::uint32_t port = 0; port < kAudioPorts; ++port)
                live.audio[port] = data.ConsumeIntegralInRange(-1, 4);
            break;
        case 7:
            require(descriptor->extension_data("http://lv2plug.in/ns/ext/state#interface") == nullptr);
            break;
        default:
            for (float& control : live.controls)
                control = anyFloat(data);
            run(live);
            break;
        }
    }

private:
    void create()
    {
        if (instances.size() >= kMaxInstances)
            return;
        const double rate = anyRate(data);
        const unsigned seed = data.ConsumeIntegral<unsigned>();
        // Each instance stays where it is made: its ports point into it.
        instances.push_back(std::make_unique<Live>());
        Live& live = *instances.back();
        std::srand(seed);
        live.handle = descriptor->instantiate(descriptor, rate, "/nowhere/", nullptr);
        std::srand(seed);
        live.shadow.reset(new Zalvo());
        require(live.handle && live.shadow);
        live.shadow->setSampleRate(floatRate(rate));
        for (const ParameterInfo& parameter : kParameters) {
            live.controls[parameter.index] = parameter.defaultValue;
            live.connectedControl[parameter.index] = true;
            descriptor->connect_port(live.handle, controlPort(parameter.index),
                                     &live.controls[parameter.index]);
        }
    }

    void run(Live& live)
    {
        const std::uint32_t frames = data.ConsumeIntegralInRange<std::uint32_t>(0, kMaxFrames);
        for (std::uint32_t i = 0; i < frames; ++i)
            for (auto& buffer : buffers)
                buffer[i] = anyFloat(data);
        float* ports[kAudioPorts];
        for (std::uint32_t port = 0; port < kAudioPorts; ++port) {
            ports[port] = live.audio[port] < 0 ? nullptr : buffers[live.audio[port]].data();
            descriptor->connect_port(live.handle, port, ports[port]);
        }
        // The shadow's block: the inputs as they are now, into outputs of its own.
        std::vector<float> inLeft, inRight;
        if (ports[kPortInLeft])
            inLeft.assign(ports[kPortInLeft], ports[kPortInLeft] + frames);
        if (ports[kPortInRight])
            inRight.assign(ports[kPortInRight], ports[kPortInRight] + frames);
        for (int index = 0; index < kParamCount; ++index)
            if (live.connectedControl[index])
                live.shadow->setParameter(index, live.controls[index]);
        const bool complete = ports[0] && ports[1] && ports[2] && ports[3];
        std::vector<float> outLeft(frames), outRight(frames);
        if (complete) {
            const float* inputs[2] = {inLeft.data(), inRight.data()};
            float* outputs[2] = {outLeft.data(), outRight.data()};
            live.shadow->process(inputs, outputs, static_cast<int>(frames));
        }

        live.latency = 0.0f;
        descriptor->run(live.handle, frames);
        require(!live.latencyConnected || live.latency == 1.0f);
        if (!complete || frames == 0)
            return;
        for (std::uint32_t i = 0; i < frames; ++i)
            require(std::isfinite(ports[kPortOutLeft][i]) && std::isfinite(ports[kPortOutRight][i]));
        // Two outputs on one buffer hold whichever channel came last; only finite is asked.
        if (ports[kPortOutLeft] == ports[kPortOutRight])
            return;
        require(std::memcmp(ports[kPortOutLeft], outLeft.data(), frames * sizeof(float)) == 0);
        require(std::memcmp(ports[kPortOutRight], outRight.data(), frames * sizeof(float)) == 0);
    }

    FuzzedDataProvider& data;
    const LV2_Descriptor* descriptor;
    std::vector<std::unique_ptr<Live>> instances;
    std::vector<float> buffers[5] = {std::vector<float>(kMaxFrames), std::vector<float>(kMaxFrames),
                                     std::vector<float>(kMaxFrames), std::vector<float>(kMaxFrames),
                                     std::vector<float>(kMaxFrames)};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    Script script(data);
    for (int steps = 0; steps < 64 && data.remaining_bytes() > 0; ++steps)
        script.step();
    return 0;
}
