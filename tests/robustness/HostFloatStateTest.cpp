// A host's floating-point state must neither reach the plug-in's arithmetic nor be changed
// by it. With invalid-operation, division-by-zero and overflow exceptions unmasked, hostile
// values from every direction (samples, parameters, rates, display texts) must raise no
// signal and give finite output; and every call leaves the host's state exactly as it was.
// The golden set under the same states (golden-host-states) shows that the bits do not move.
#include <cmath>
#include <limits>
#include <string>

#include "HostFloatState.h"
#include "LoadedPlugin.h"

namespace {

constexpr int kFrames = 256;
constexpr double kHuge = 1e300;
constexpr float kNoRate = 0.0f;

const double kHostileSamples[] = {
    std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::infinity(),  kHuge,
    -kHuge,                                   std::numeric_limits<float>::max(),
    std::numeric_limits<double>::denorm_min(), 1e-40,
    -0.0,                                     0.5,
};
const float kHostileValues[] = {std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::max(),
                                -1e30f,
                                std::numeric_limits<float>::denorm_min(),
                                kNoRate,
                                0.7f};

class HostFloatStates : public ::testing::TestWithParam<HostFloatState> {};

// Runs `call` as a host in the test's state would and expects the state back unchanged.
template <typename Call>
void asHost(const char* what, Call call)
{
    AsHost host(HostFloatStates::GetParam());
    call();
    const std::string change = host.leave();
    EXPECT_TRUE(change.empty()) << what << " left " << change;
}

template <typename Sample>
void processHostileBlocks(PluginInstance& instance)
{
    StereoBlock<Sample> in(kFrames), out(kFrames);
    constexpr int kValues = sizeof kHostileSamples / sizeof kHostileSamples[0];
    for (int i = 0; i < kFrames; ++i) {
        in.left[i] = static_cast<Sample>(kHostileSamples[i % kValues]);
        in.right[i] = static_cast<Sample>(kHostileSamples[(i * 7 + 3) % kValues]);
    }
    asHost("processing", [&] { instance.process(in.channels(), out.channels(), kFrames); });
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_TRUE(std::isfinite(out.left[i])) << "left frame " << i;
        ASSERT_TRUE(std::isfinite(out.right[i])) << "right frame " << i;
    }
}

TEST_P(HostFloatStates, HostileValuesRaiseNoSignalAndTheStateComesBack)
{
    std::unique_ptr<PluginInstance> instance;
    std::string error;
    asHost("the entry", [&] {
        instance = PluginInstance::create(loadedPlugin().entry("VSTPluginMain"), error);
    });
    ASSERT_TRUE(instance) << error;
    asHost("starting", [&] { instance->start(44100.0f, kFrames); });

    for (float value : kHostileValues) {
        SCOPED_TRACE(testing::Message() << "value " << value);
        asHost("a rate change", [&] { instance->dispatch(effSetSampleRate, 0, 0, nullptr, value); });
        for (VstInt32 index = 0; index < 5; ++index) {
            asHost("a parameter change", [&] { instance->setParameter(index, value); });
            std::string text;
            asHost("a display text", [&] { text = instance->text(effGetParamDisplay, index); });
            EXPECT_FALSE(text.empty());
        }
        processHostileBlocks<float>(*instance);
        processHostileBlocks<double>(*instance);
    }
    asHost("closing", [&] { EXPECT_EQ(instance->close(), 1); });
}

INSTANTIATE_TEST_SUITE_P(States, HostFloatStates, ::testing::ValuesIn(kHostFloatStates),
                         [](const testing::TestParamInfo<HostFloatState>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

}  // namespace
