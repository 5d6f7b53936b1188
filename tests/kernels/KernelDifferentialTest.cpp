// Every kernel this processor runs against the reference frame loop: random scenarios of
// rates, block sizes, controls and input, both entries, kernels switched between blocks;
// every output sample and every field of the signal state compared bit for bit after each
// block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "ScenarioSeeds.h"
#include "Zalvo.h"
#include "ZalvoTestAccess.h"

namespace {

std::vector<SignalKernel> fastKernels()
{
    std::vector<SignalKernel> kernels;
    for (const SignalKernelInfo& k : kSignalKernels)
        if (k.id != SignalKernel::reference && k.runsHere())
            kernels.push_back(k.id);
    return kernels;
}

// The order carries meaning: sample draws a plain kind below mixed, and runScenario draws any kind
// below count. A new plain kind therefore goes before mixed, and count stays last.
enum class Input { music, hot, nearSilent, justAboveGuard, zero, mixed, count };

class Scenario {
public:
    explicit Scenario(std::uint64_t seed) : random(seed) {}

    double uniform(double low, double high)
    {
        // The distribution is built afresh for each call, so the engine holds all the state. The
        // standard leaves the distributions' algorithms open, so a seed repeats its scenario only
        // with the same standard library.
        return std::uniform_real_distribution<double>(low, high)(random);
    }
    // Gives 0 to count - 1. The count must be at least 1, since the distribution requires its
    // lower bound not to exceed its upper one.
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); }

    float rate()
    {
        static const float common[] = {8000.0f,  11025.0f, 22050.0f,  44100.0f,  48000.0f,
                                       88200.0f, 96000.0f, 176400.0f, 192000.0f, 1000000.0f};
        if (pick(3) == 0)
            return static_cast<float>(uniform(8000.0, 1000000.0));
        // The literal must equal the number of table entries, here 10; the tables in parameter and
        // frames are tied to their picks in the same way.
        return common[pick(10)];
    }

    float parameter()
    {
        // The ends 0 and 1 and the centre 0.5 come from this table because a continuous draw would
        // hardly ever hit them exactly.
        static const float fixed[] = {0.0f, 0.5f, 1.0f, 0.1f, 0.9f, 0.25f, 0.75f};
        if (pick(3) == 0)
            return static_cast<float>(uniform(0.0, 1.0));
        return fixed[pick(7)];
    }

    int frames()
    {
        // Zero frames must work too. The short and odd sizes leave remainders for code that takes
        // several frames at once: 4097 is one more than a multiple of 2, 4 or 8.
        static const int sizes[] = {0, 1, 2, 3, 4, 5, 6, 7, 11, 32, 64, 512, 4097};
        if (pick(3) == 0)
            return pick(700);
        return sizes[pick(13)];
    }

    double sample(Input kind)
    {
        switch (kind) {
        case Input::music:
            return uniform(-1.0, 1.0);
        case Input::hot:
            return uniform(-8.0, 8.0);
        case Input::nearSilent: {
            // These lie on both sides of the magnitude where justAboveGuard begins, with both
            // zeros and double subnormals among them. For the 32-bit entry 4.9e-324 and -2.2e-308
            // narrow to zeros, the second keeping its sign.
            static const double tiny[] = {0.0, -0.0, 1e-24, -1.1e-23, 4.9e-324,
                                          -2.2e-308, 1.18e-23, -1.18e-23};
            return pick(2) ? tiny[pick(8)] : uniform(-1.2e-23, 1.2e-23);
        }
        case Input::justAboveGuard:  // band values of 2^-80 and below: the curves' rare path
            return (pick(2) ? 1.0 : -1.0) * uniform(1.18e-23, 1e-20);
        case Input::zero:
            return 0.0;
        case Input::mixed:
        case Input::count:
            break;
        }
        // Drawn below mixed, so the call at the end recurses only once. It is drawn even when an
        // odd value is returned instead, about one sample in fifty.
        const int kind2 = pick(static_cast<int>(Input::mixed));
        if (pick(50) == 0) {
            // 1e300 is finite for the 64-bit entry but lies beyond the largest float, so the two
            // entries meet it differently.
            static const double odd[] = {std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::quiet_NaN(), 1e300};
            return odd[pick(4)];
        }
        return sample(static_cast<Input>(kind2));
    }

    std::mt19937_64 random;
};

// Copying a Block copies all four buffers, which gives each instance its own memory to overwrite.
template <typename Sample>
struct Block {
    std::vector<Sample> inL, inR, outL, outR;
};

// Runs one block on both instances, both the same way, and compares the output.
template <typename Sample>
void runBlock(Zalvo& reference, Zalvo& tested, Scenario& s, int frames, Input kind,
              std::ostringstream& where)
{
    Block<Sample> a;
    a.inL.resize(frames + 1);
    a.inR.resize(frames + 1);
    for (int i = 0; i < frames; ++i) {
        a.inL[i] = static_cast<Sample>(s.sample(kind));
        a.inR[i] = static_cast<Sample>(s.sample(kind));
    }
    a.outL.assign(frames + 1, Sample(7));
    a.outR.assign(frames + 1, Sample(7));
    Block<Sample> b = a;

    // 0: separate buffers, 1: in place, 2: in place with the channels crossed.
    const int layout = s.pick(3);
    const auto run = [&](Zalvo& effect, Block<Sample>& io) {
        Sample* ins[2] = {io.inL.data(), io.inR.data()};
        Sample* outs[2] = {io.outL.data(), io.outR.data()};
        if (layout == 1) {
            outs[0] = ins[0];
            outs[1] = ins[1];
        } else if (layout == 2) {
            outs[0] = ins[1];
            outs[1] = ins[0];
        }
        if constexpr (sizeof(Sample) == sizeof(float))
            effect.process(ins, outs, frames);
        else
            effect.process(ins, outs, frames);
    };
    run(reference, a);
    run(tested, b);
    ASSERT_EQ(0, std::memcmp(a.outL.data(), b.outL.data(), a.outL.size() * sizeof(Sample)))
        << where.str() << " left output";
    ASSERT_EQ(0, std::memcmp(a.outR.data(), b.outR.data(), a.outR.size() * sizeof(Sample)))
        << where.str() << " right output";
    ASSERT_EQ(0, std::memcmp(a.inL.data(), b.inL.data(), a.inL.size() * sizeof(Sample)))
        << where.str() << " in-place buffers";
    ASSERT_EQ(0, std::memcmp(a.inR.data(), b.inR.data(), a.inR.size() * sizeof(Sample)))
        << where.str() << " in-place buffers";
}

// Centre: three blocks in four with every band control at 0.5, where the kernels take
// their own path (no curve runs), the others as drawn.
enum class Controls { drawn, mostlyCentre };

void runScenario(std::uint64_t seed, const std::vector<SignalKernel>& kernels, int blocks,
                 Controls controls = Controls::drawn)
{
    Scenario s(seed);
    auto reference = std::make_unique<Zalvo>();
    auto tested = std::make_unique<Zalvo>();
    ZalvoTestAccess::setKernel(*reference, SignalKernel::reference);
    const std::uint32_t noiseL = noiseSeedFrom(s.random);
    const std::uint32_t noiseR = noiseSeedFrom(s.random);
    ZalvoTestAccess::seed(*reference, noiseL, noiseR);
    ZalvoTestAccess::seed(*tested, noiseL, noiseR);

    const Input kind = static_cast<Input>(s.pick(static_cast<int>(Input::count)));
    float rate = s.rate();
    float params[kParamCount];
    for (float& p : params)
        p = s.parameter();

    for (int blockIndex = 0; blockIndex < blocks; ++blockIndex) {
        if (s.pick(4) == 0)
            rate = s.rate();
        if (s.pick(3) == 0)
            params[s.pick(kParamCount)] = s.parameter();
        const SignalKernel kernel = kernels[s.pick(static_cast<int>(kernels.size()))];
        ZalvoTestAccess::setKernel(*tested, kernel);
        float used[kParamCount];
        std::copy(params, params + kParamCount, used);
        if (controls == Controls::mostlyCentre && s.pick(4) != 0)
            std::fill(used + kHigh, used + kBass + 1, 0.5f);
        for (Zalvo* effect : {reference.get(), tested.get()}) {
            effect->setSampleRate(rate);
            for (int p = 0; p < kParamCount; ++p)
                effect->setParameter(p, used[p]);
        }
        const int frames = s.frames();
        const bool floats = s.pick(2) == 0;

        std::ostringstream where;
        where << "seed " << seed << " (ZALVO_SEED=" << seed << " runs it alone), block "
              << blockIndex << ", " << findSignalKernel(kernel)->name << ", "
              << (floats ? "32" : "64") << "-bit entry, " << frames << " frames at " << rate
              << " Hz, input kind " << static_cast<int>(kind) << ", controls";
        for (float p : used)
            where << ' ' << p;

        if (floats)
            runBlock<float>(*reference, *tested, s, frames, kind, where);
        else
            runBlock<double>(*reference, *tested, s, frames, kind, where);
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_EQ("", ZalvoTestAccess::firstDifference(*reference, *tested)) << where.str();
    }
}

// The reference kernel in one instance, `kernel` in the other, both with the same noise.
void pairWithReference(Zalvo& reference, Zalvo& tested, SignalKernel kernel)
{
    ZalvoTestAccess::setKernel(reference, SignalKernel::reference);
    ZalvoTestAccess::setKernel(tested, kernel);
    ZalvoTestAccess::copyNoise(reference, tested);
}

// Where only the reference kernel is built there is nothing to compare.
class Kernels : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::size(kSignalKernels) == 1)
            GTEST_SKIP() << "only the reference kernel is built for this processor";
    }
};

TEST_F(Kernels, TheBestKernelIsChosenAndRuns)
{
    Zalvo effect;
    EXPECT_EQ(bestSignalKernel().id, ZalvoTestAccess::kernel(effect));
    EXPECT_TRUE(bestSignalKernel().runsHere());
    EXPECT_NE(SignalKernel::reference, bestSignalKernel().id);
}

TEST_F(Kernels, EveryKernelMatchesTheReferenceBitForBit)
{
    const std::vector<SignalKernel> kernels = fastKernels();
    ASSERT_FALSE(kernels.empty());
    // Which kernels this processor ran, for the log of a run on another machine or system.
    std::printf("Compared with the reference:");
    for (SignalKernel kernel : kernels)
        std::printf(" %s", findSignalKernel(kernel)->name);
    std::printf("\n");
    for (std::uint64_t seed : scenarioSeeds(1, 400)) {
        runScenario(seed, kernels, 12);
        if (HasFatalFailure())
            return;
    }
}

// No curve runs: the kernels' centre path, and the change to and from the others.
TEST_F(Kernels, AtTheCentreEveryKernelMatches)
{
    for (std::uint64_t seed : scenarioSeeds(2000, 200)) {
        runScenario(seed, fastKernels(), 12, Controls::mostlyCentre);
        if (HasFatalFailure())
            return;
    }
}

// A single kernel throughout, so that a fault in one cannot hide behind switching.
TEST_F(Kernels, EachKernelAloneMatchesTheReference)
{
    for (SignalKernel kernel : fastKernels()) {
        for (std::uint64_t seed : scenarioSeeds(1000, 100)) {
            runScenario(seed, {kernel}, 8);
            if (HasFatalFailure())
                return;
        }
    }
}

// The kernels run a block in pieces of 2^20 frames; one block longer than that.
TEST_F(Kernels, BlocksLongerThanOnePieceMatch)
{
    constexpr int kFrames = (1 << 20) + 7;
    for (SignalKernel kernel : fastKernels()) {
        Scenario s(77);
        Zalvo reference;
        Zalvo tested;
        pairWithReference(reference, tested, kernel);
        for (Zalvo* effect : {&reference, &tested}) {
            effect->setSampleRate(96000.0f);
            effect->setParameter(kHigh, 0.7f);
            effect->setParameter(kBass, 0.2f);
        }
        std::ostringstream where;
        where << findSignalKernel(kernel)->name << ", one block of " << kFrames << " frames";
        runBlock<float>(reference, tested, s, kFrames, Input::music, where);
        if (HasFatalFailure())
            return;
        EXPECT_EQ("", ZalvoTestAccess::firstDifference(reference, tested)) << where.str();
    }
}

// Quiet content through stages that keep values below 2^-100: with every band expanded the
// versine's powers fall into the subnormal range and under it, where a kernel may take its
// products another way. Each case starts from filter memories this small (so the first
// block already runs there) and runs blocks of several lengths on both entries.
TEST_F(Kernels, QuietStagesDownInTheSubnormalRangeMatch)
{
    struct Case {
        const char* name;
        float band[4];  // High, HMid, LMid, Bass
    };
    const Case cases[] = {
        {"every band expanded", {0.0f, 0.0f, 0.0f, 0.0f}},
        {"half expanded, half saturated", {0.0f, 1.0f, 0.0f, 0.8f}},
        {"at the centre", {0.5f, 0.5f, 0.5f, 0.5f}},
    };
    const int lengths[] = {512, 33, 700, 64};
    for (SignalKernel kernel : fastKernels())
        for (const Case& c : cases) {
            Scenario s(91);
            Zalvo reference;
            Zalvo tested;
            pairWithReference(reference, tested, kernel);
            for (Zalvo* effect : {&reference, &tested}) {
                effect->setSampleRate(48000.0f);
                for (int b = 0; b < 4; ++b)
                    effect->setParameter(kHigh + b, c.band[b]);
                for (int k = 0; k < 3; ++k) {
                    double* memory = ZalvoTestAccess::split(*effect, k).memory;
                    for (int m = 0; m < kStageCount * kMemoriesPerStage; ++m)
                        memory[m] = (m % 2 ? -1.0 : 1.0) * std::ldexp(1.0, -110 - 37 * m);
                }
            }
            for (int block = 0; block < 8; ++block) {
                std::ostringstream where;
                where << findSignalKernel(kernel)->name << ", " << c.name << ", block " << block;
                const int frames = lengths[block % std::size(lengths)];
                if (block % 2)
                    runBlock<float>(reference, tested, s, frames, Input::nearSilent, where);
                else
                    runBlock<double>(reference, tested, s, frames, Input::justAboveGuard, where);
                if (HasFatalFailure())
                    return;
                ASSERT_EQ("", ZalvoTestAccess::firstDifference(reference, tested)) << where.str();
            }
        }
}

// At the centre the kernels sum the bands plainly while every band is finite, and blend
// them only when one is not. The last stage's first filter holds a value near the largest
// double and the input swings the other way, so its band overflows there alone: the
// blends give NaN (written as 0), a plain sum an infinity (clipped to the limit).
TEST_F(Kernels, ABandOverflowingAtTheCentreMatches)
{
    const double largest = std::numeric_limits<double>::max();
    constexpr int kFrames = 8;
    constexpr int kLastStageHeld = (kStageCount - 1) * kMemoriesPerStage;
    for (SignalKernel kernel : fastKernels()) {
        Zalvo reference;
        Zalvo tested;
        pairWithReference(reference, tested, kernel);
        std::vector<double> out[2][2];
        Zalvo* effects[2] = {&reference, &tested};
        for (int e = 0; e < 2; ++e) {
            for (int p = kHigh; p <= kBass; ++p)
                effects[e]->setParameter(p, 0.5f);
            BandFilter& split = ZalvoTestAccess::split(*effects[e], 0);
            split.memory[kLastStageHeld] = 0.9 * largest;      // left
            split.memory[kLastStageHeld + 2] = 0.9 * largest;  // right
            std::vector<double> left(kFrames, -0.9 * largest);
            std::vector<double> right = left;
            double* ins[2] = {left.data(), right.data()};
            out[e][0].assign(kFrames, 7.0);
            out[e][1].assign(kFrames, 7.0);
            double* outs[2] = {out[e][0].data(), out[e][1].data()};
            effects[e]->process(ins, outs, kFrames);
        }
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(0, std::memcmp(out[0][c].data(), out[1][c].data(), kFrames * sizeof(double)))
                << findSignalKernel(kernel)->name << (c == 0 ? ", left" : ", right") << " output";
        EXPECT_EQ("", ZalvoTestAccess::firstDifference(reference, tested))
            << findSignalKernel(kernel)->name;
    }
}

}  // namespace

// Each kernel tells the instance whether the state it leaves is finite, from the values it
// stores; the instance resets on that word alone. Every kernel must reset exactly where the
// reference does: where an overflow poisons the state, and never where the state holds
// huge but finite numbers (a test that summed them would overflow).
TEST_F(Kernels, EveryKernelResetsExactlyWhereTheStateIsNotFinite)
{
    const double largest = std::numeric_limits<double>::max();
    constexpr int kLastStageHeld = (kStageCount - 1) * kMemoriesPerStage;
    struct Case {
        const char* name;
        float bands;
        double lastStageHeld;  // of the first split, both channels; 0: as constructed
        double input;
        bool resets;
    };
    const Case cases[] = {
        {"music at the centre", 0.5f, 0.0, 0.5, false},
        {"a band overflowing at the centre", 0.5f, 0.9 * largest, -0.9 * largest, true},
        {"input overflowing the expansion", 0.25f, 0.0, 1e300, true},
        {"huge finite input at the centre", 0.5f, 0.0, 0.4 * largest, false},
        {"huge finite input saturating", 1.0f, 0.0, 1e300, false},
        // Every band shaped, mostly dry: two stages' sums together would overflow, so a
        // kernel that packs bands must keep their values out of its empty lanes.
        {"huge finite input, every band a little shaped", 0.51f, 0.0, 0.7 * largest, false},
    };
    for (SignalKernel kernel : fastKernels()) {
        for (const Case& c : cases) {
            for (int frames : {1, 7, 32, 64, 200}) {
                Zalvo reference;
                Zalvo tested;
                pairWithReference(reference, tested, kernel);
                for (Zalvo* effect : {&reference, &tested}) {
                    for (int p = kHigh; p <= kBass; ++p)
                        effect->setParameter(p, c.bands);
                    BandFilter& split = ZalvoTestAccess::split(*effect, 0);
                    split.memory[kLastStageHeld] = c.lastStageHeld;
                    split.memory[kLastStageHeld + 2] = c.lastStageHeld;
                    std::vector<double> left(frames, c.input);
                    std::vector<double> right(frames, -c.input);
                    double* ins[2] = {left.data(), right.data()};
                    std::vector<double> outL(frames), outR(frames);
                    double* outs[2] = {outL.data(), outR.data()};
                    effect->process(ins, outs, frames);
                }
                const std::string where =
                    std::string(findSignalKernel(kernel)->name) + ", " + c.name + ", " +
                    std::to_string(frames) + " frames";
                EXPECT_EQ(c.resets, ZalvoTestAccess::signalStateIsZero(reference)) << where;
                EXPECT_EQ("", ZalvoTestAccess::firstDifference(reference, tested)) << where;
            }
        }
    }
}
