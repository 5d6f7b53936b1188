// A burst of bad samples from the host must not silence the track for the rest of the
// session. Non-finite input is replaced by the guard as silence is; absurd finite input that
// overflows the curves poisons the state, which is reset at the end of that block. Each case
// is measured as the number of frames after the burst until the output is again what an
// undisturbed instance gives.
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "LoadedPlugin.h"

namespace {

constexpr unsigned kSeed = 11;
constexpr int kBlockFrames = 512;
constexpr int kBurstBlock = 3;
constexpr int kBurstStart = 100;
constexpr int kBurstLength = 64;
constexpr long kBurstEnd = long(kBurstBlock) * kBlockFrames + kBurstStart + kBurstLength;

// Never below the guard's threshold, so the 64-bit output does not depend on the noise and
// a fresh instance is a fair reference.
double musicLeft(long frame) { return 0.6 + 0.5 * std::sin(0.011 * frame); }
double musicRight(long frame) { return -0.5 - 0.45 * std::cos(0.017 * frame); }

using BurstValue = std::function<double(long frame)>;

// Runs blockCount blocks from `firstBlock` on; frames of the burst get burst(frame).
template <typename Sample>
std::vector<double> render(PluginInstance& instance, int firstBlock, int blockCount,
                           const BurstValue& burst)
{
    std::vector<double> output;
    StereoBlock<Sample> in(kBlockFrames), out(kBlockFrames);
    for (int block = firstBlock; block < firstBlock + blockCount; ++block) {
        for (int i = 0; i < kBlockFrames; ++i) {
            const long frame = long(block) * kBlockFrames + i;
            const bool bad =
                block == kBurstBlock && i >= kBurstStart && i < kBurstStart + kBurstLength;
            in.left[i] = static_cast<Sample>(bad ? burst(frame) : musicLeft(frame));
            in.right[i] = static_cast<Sample>(bad ? -burst(frame) : musicRight(frame));
        }
        instance.process(in.channels(), out.channels(), kBlockFrames);
        for (int i = 0; i < kBlockFrames; ++i) {
            output.push_back(out.left[i]);
            output.push_back(out.right[i]);
        }
    }
    return output;
}

bool allFinite(const std::vector<double>& samples)
{
    for (double sample : samples)
        if (!std::isfinite(sample))
            return false;
    return true;
}

// Frames after the burst until `disturbed` stays within `tolerance` of `undisturbed`.
long framesToRecover(const std::vector<double>& disturbed, const std::vector<double>& undisturbed,
                     double tolerance)
{
    long lastFrameOff = -1;
    for (std::size_t i = 0; i < disturbed.size(); ++i)
        if (!(std::fabs(disturbed[i] - undisturbed[i]) <= tolerance))
            lastFrameOff = static_cast<long>(i / 2);
    return lastFrameOff < kBurstEnd ? 0 : lastFrameOff - kBurstEnd + 1;
}

const BurstValue kZero = [](long) { return 0.0; };

struct NonFiniteBurst {
    const char* name;
    BurstValue value;
};

const NonFiniteBurst kNonFiniteBursts[] = {
    {"NaN", [](long) { return std::numeric_limits<double>::quiet_NaN(); }},
    {"+inf", [](long) { return std::numeric_limits<double>::infinity(); }},
    {"-inf", [](long) { return -std::numeric_limits<double>::infinity(); }},
    {"mixed", [](long frame) {
         const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(), 0.3,
                                  -std::numeric_limits<double>::infinity()};
         return values[frame % 4];
     }},
};

template <typename Sample>
void nonFiniteBurstsReadAsSilence()
{
    for (const NonFiniteBurst& burst : kNonFiniteBursts) {
        auto disturbedInstance = startInstance(kSeed);
        auto silentInstance = startInstance(kSeed);
        const auto disturbed = render<Sample>(*disturbedInstance, 0, 12, burst.value);
        const auto silent = render<Sample>(*silentInstance, 0, 12, [&](long frame) {
            return std::isfinite(burst.value(frame)) ? burst.value(frame) : 0.0;
        });
        // Bit for bit: the samples were replaced exactly as silence is.
        EXPECT_EQ(disturbed, silent) << burst.name << " burst, " << sizeof(Sample) * 8 << "-bit";
        EXPECT_TRUE(allFinite(disturbed));
        std::printf("%s burst (%d frames), %zu-bit: recovered %ld frames after it\n", burst.name,
                    kBurstLength, sizeof(Sample) * 8, framesToRecover(disturbed, silent, 0.0));
    }
}

TEST(Recovery, NonFiniteBurstsReadAsSilenceOn64Bit) { nonFiniteBurstsReadAsSilence<double>(); }
TEST(Recovery, NonFiniteBurstsReadAsSilenceOn32Bit) { nonFiniteBurstsReadAsSilence<float>(); }

constexpr float kExpanding = 0.25f;

void setAllBands(PluginInstance& instance, float value)
{
    for (VstInt32 index = 0; index < 4; ++index)
        instance.setParameter(index, value);
}

// With every band expanding (control 0.25), a burst far beyond full scale overflows the
// curves: the rest of that block is silence and the next block starts from a clean state,
// exactly like a new instance.
TEST(Recovery, OverflowingBurstResetsAtTheEndOfItsBlock)
{
    const BurstValue huge[] = {[](long) { return 1e300; }, [](long) { return 3e38; }};
    for (const BurstValue& burst : huge) {
        auto instance = startInstance(kSeed);
        setAllBands(*instance, kExpanding);
        const auto disturbed = render<double>(*instance, 0, 12, burst);
        ASSERT_TRUE(allFinite(disturbed));

        auto fresh = startInstance(kSeed);
        setAllBands(*fresh, kExpanding);
        const auto clean = render<double>(*fresh, kBurstBlock + 1, 12 - kBurstBlock - 1, kZero);
        const std::size_t nextBlock = std::size_t(kBurstBlock + 1) * kBlockFrames * 2;
        EXPECT_TRUE(std::equal(clean.begin(), clean.end(), disturbed.begin() + nextBlock));
        for (std::size_t i = std::size_t(kBurstEnd) * 2; i < nextBlock; ++i)
            EXPECT_EQ(disturbed[i], 0.0) << "frame " << i / 2;
        std::printf("overflowing burst, 64-bit: state reset, exact again %ld frames after it "
                    "(the rest of its block)\n",
                    long(nextBlock / 2) - kBurstEnd);
    }
}

// The 32-bit path can only carry 3e38; its dither differs from a fresh instance's noise, so
// the comparison allows the dither and the narrowing: within two units in the last place.
TEST(Recovery, OverflowingBurstResetsOn32Bit)
{
    auto instance = startInstance(kSeed);
    setAllBands(*instance, kExpanding);
    const auto disturbed = render<float>(*instance, 0, 12, [](long) { return 3e38; });
    ASSERT_TRUE(allFinite(disturbed));
    auto fresh = startInstance(kSeed);
    setAllBands(*fresh, kExpanding);
    const auto clean = render<double>(*fresh, kBurstBlock + 1, 12 - kBurstBlock - 1, kZero);
    const std::size_t nextBlock = std::size_t(kBurstBlock + 1) * kBlockFrames * 2;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        int exponent = 0;
        std::frexp(static_cast<float>(clean[i]), &exponent);
        EXPECT_LE(std::fabs(disturbed[nextBlock + i] - clean[i]), std::ldexp(1.0, exponent - 23))
            << "frame " << (nextBlock + i) / 2;
    }
}

// A finite burst that does not overflow stays in the filter memories and decays with them;
// nothing may reset a finite state. The output stays finite throughout and comes back.
TEST(Recovery, HugeFiniteBurstDecays)
{
    struct Case {
        const char* name;
        float bands;
        double level;
        long boundFrames;
    };
    const Case cases[] = {
        {"1e300 at the centre", 0.5f, 1e300, 120000},
        {"1e300 saturating", 1.0f, 1e300, 120000},
        {"1e30 at the centre", 0.5f, 1e30, 20000},
        {"40 saturating", 1.0f, 40.0, 5000},
    };
    for (const Case& c : cases) {
        auto disturbedInstance = startInstance(kSeed);
        auto silentInstance = startInstance(kSeed);
        setAllBands(*disturbedInstance, c.bands);
        setAllBands(*silentInstance, c.bands);
        const BurstValue burst = [&](long) { return c.level; };
        constexpr int kBlocks = 400;
        const auto disturbed = render<double>(*disturbedInstance, 0, kBlocks, burst);
        const auto silent = render<double>(*silentInstance, 0, kBlocks, kZero);
        EXPECT_TRUE(allFinite(disturbed)) << c.name;
        const long frames = framesToRecover(disturbed, silent, 1e-6);
        EXPECT_LT(frames, c.boundFrames) << c.name;
        std::printf("%s: within 1e-6 of the undisturbed output %ld frames after the burst\n",
                    c.name, frames);
    }
}

}  // namespace
