// A host's floating-point state must neither reach the plug-in's arithmetic nor be changed
// by it. With invalid-operation, division-by-zero and overflow exceptions unmasked, hostile
// values from every direction (samples, parameters, rates, display texts) must raise no
// signal and give finite output; every call leaves the host's state exactly as it was; and
// the output has the bits it has in the default state, subnormal results included (the
// golden set, run under the same states as golden-host-states, has none of those).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "HostFloatState.h"
#include "HostileValues.h"
#include "LoadedPlugin.h"

namespace {

constexpr int kFrames = 256;
constexpr double kHuge = 1e300;

const double kHostileSamples[] = {
    std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::infinity(),  kHuge,
    -kHuge,                                   std::numeric_limits<float>::max(),
    std::numeric_limits<double>::denorm_min(), 1e-40,
    -0.0,                                     0.5,
};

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
        asHost("a rate change",
               [&] { instance->dispatch(effSetSampleRate, 0, 0, nullptr, value); });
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

// Quiet input with every band at 0 expands the signal near its zero crossings down into
// the subnormal range, where flushing would change the result; loud input drives the
// curves.
struct Setting {
    float controls[5];
    double level;
};
const Setting kSettings[] = {
    {{0.0f, 0.0f, 0.0f, 0.0f, 1.0f}, 1e-3},
    {{0.9f, 0.1f, 0.9f, 0.1f, 0.8f}, 1.0},
    {{1.0f, 0.7f, 0.3f, 1.0f, 1.0f}, 4.0},
};

// A fresh instance in the default state and one made and driven in the host's state get
// the same input; true when every output sample has the same bits.
template <typename Sample>
bool sameOutputAsInTheDefaultState(const Setting& setting)
{
    constexpr int kBlocks = 48;
    constexpr unsigned kSeed = 21;
    auto reference = startInstance(kSeed, 48000.0f, kFrames);
    std::unique_ptr<PluginInstance> tested;
    std::srand(kSeed);
    std::string error;
    asHost("the entry", [&] {
        tested = PluginInstance::create(loadedPlugin().entry("VSTPluginMain"), error);
    });
    if (!reference || !tested) {
        ADD_FAILURE() << error;
        return false;
    }
    asHost("starting", [&] { tested->start(48000.0f, kFrames); });
    for (VstInt32 index = 0; index < 5; ++index) {
        reference->setParameter(index, setting.controls[index]);
        asHost("a parameter change", [&] { tested->setParameter(index, setting.controls[index]); });
    }

    StereoBlock<Sample> in(kFrames), expected(kFrames), out(kFrames);
    bool same = true;
    std::uint32_t noise = 12345;
    for (int block = 0; block < kBlocks; ++block) {
        for (int i = 0; i < kFrames; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double wave = std::sin(0.01 * (block * kFrames + i));
            const double hiss = (noise >> 8) / 16777216.0 - 0.5;
            in.left[i] = static_cast<Sample>(setting.level * wave);
            in.right[i] = static_cast<Sample>(setting.level * (0.9 * wave + 0.1 * hiss));
        }
        reference->process(in.channels(), expected.channels(), kFrames);
        asHost("processing", [&] { tested->process(in.channels(), out.channels(), kFrames); });
        same = same && out.left == expected.left && out.right == expected.right;
    }
    return same;
}

TEST_P(HostFloatStates, TheSameBitsAsInTheDefaultState)
{
    for (const Setting& setting : kSettings) {
        SCOPED_TRACE(testing::Message() << "controls from " << setting.controls[0]
                                        << ", level " << setting.level);
        EXPECT_TRUE(sameOutputAsInTheDefaultState<float>(setting));
        EXPECT_TRUE(sameOutputAsInTheDefaultState<double>(setting));
    }
}

INSTANTIATE_TEST_SUITE_P(States, HostFloatStates, ::testing::ValuesIn(kHostFloatStates),
                         [](const auto& info) { return testNameOf(info.param); });

}  // namespace
