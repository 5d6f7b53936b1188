// The non-finite mends (the guard's replacement of non-finite input, the zero written for a
// non-finite output, the reset of a poisoned state) on random hostile scenarios: every kernel
// this processor runs, given input with NaN and infinite samples, writes exactly what the
// library's reference kernel writes for the same input with those samples as silence, which
// is how the guard must read them. Both instances start from the scenario's noise seeds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ScenarioSeeds.h"
#include "SignalKernels.h"
#include "Zalvo.h"
#include "ZalvoTestAccess.h"

namespace {

// The input as the guard must read it: a non-finite sample is silence.
template <typename Sample>
std::vector<Sample> asSilence(std::vector<Sample> samples)
{
    for (Sample& sample : samples)
        if (!std::isfinite(sample))
            sample = 0;
    return samples;
}

template <typename Sample>
bool sameBits(Sample a, Sample b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class Scenario {
public:
    explicit Scenario(std::uint64_t seed) : random(static_cast<std::mt19937::result_type>(seed)) {}

    float sampleRate()
    {
        constexpr float kCommon[] = {22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f};
        if (pick(3) == 0)
            return std::uniform_real_distribution<float>(8000.0f, 800000.0f)(random);
        return kCommon[pick(6)];
    }

    // The standard range, its ends and the centre, and hosts that go beyond 1.
    float control()
    {
        switch (pick(5)) {
        case 0:
            return 0.5f;
        case 1:
            return pick(2) ? 0.0f : 1.0f;
        case 2:
            return std::uniform_real_distribution<float>(1.0f, 1.5f)(random);
        default:
            return std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
        }
    }

    int frames() { return std::uniform_int_distribution<int>(1, 700)(random); }

    // Music-like signal at levels from quiet to tens of full scale, with runs of silence
    // and of values below the guard's threshold.
    template <typename Sample>
    void fill(std::vector<Sample>& samples)
    {
        constexpr double kLevels[] = {1e-6, 0.1, 0.7, 1.0, 3.0};
        constexpr double kAbsurdLevels[] = {20.0, 60.0};  // these may overflow the curves
        const double level = pick(12) == 0 ? kAbsurdLevels[pick(2)] : kLevels[pick(5)];
        const double step = std::uniform_real_distribution<double>(0.001, 2.5)(random);
        std::normal_distribution<double> noise(0.0, level * 0.3);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<Sample>(level * std::sin(step * double(i)) + noise(random));
        if (pick(6) == 0) {
            const Sample bad[] = {std::numeric_limits<Sample>::quiet_NaN(),
                                  std::numeric_limits<Sample>::infinity(),
                                  -std::numeric_limits<Sample>::infinity()};
            for (int count = pick(5); count >= 0; --count)
                samples[pick(static_cast<int>(samples.size()))] = bad[pick(3)];
        }
        if (pick(4) == 0) {
            const std::size_t start = pick(static_cast<int>(samples.size()));
            const Sample quiet = pick(2) ? Sample(0) : static_cast<Sample>(1e-30);
            for (std::size_t i = start; i < samples.size() && i < start + 40; ++i)
                samples[i] = quiet;
        }
    }

    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); }
    std::uint32_t noiseSeed() { return noiseSeedFrom(random); }

private:
    std::mt19937 random;
};

struct Tally {
    long framesCompared = 0;
    long mismatches = 0;
    int scenariosThatOverflowed = 0;
};

// One block of the scenario on both instances: `tested` gets the hostile input (in place or
// not), `reference` the same input as the guard must read it. Gives false when the block
// poisoned the reference's state, which the block's end then cleared.
template <typename Sample>
bool compareBlock(Zalvo& tested, Zalvo& reference, Scenario& scenario, Tally& tally,
                  std::uint64_t seed, int blockIndex)
{
    const int frames = scenario.frames();
    std::vector<Sample> inL(frames), inR(frames), outL(frames), outR(frames);
    scenario.fill(inL);
    scenario.fill(inR);
    std::vector<Sample> silentL = asSilence(inL), silentR = asSilence(inR);
    std::vector<Sample> refL(frames), refR(frames);
    Sample* refIn[2] = {silentL.data(), silentR.data()};
    Sample* refOut[2] = {refL.data(), refR.data()};

    const bool inPlace = scenario.pick(2) == 0;
    Sample* inputs[2] = {inL.data(), inR.data()};
    Sample* separate[2] = {outL.data(), outR.data()};
    Sample** outputs = inPlace ? inputs : separate;
    if constexpr (std::is_same_v<Sample, float>) {
        reference.process(refIn, refOut, frames);
        tested.process(inputs, outputs, frames);
    } else {
        reference.process(refIn, refOut, frames);
        tested.process(inputs, outputs, frames);
    }

    long mismatches = 0;
    for (int frame = 0; frame < frames; ++frame) {
        mismatches += !sameBits(outputs[0][frame], refL[frame]);
        mismatches += !sameBits(outputs[1][frame], refR[frame]);
    }
    EXPECT_EQ(mismatches, 0) << "scenario seed " << seed << ", block " << blockIndex
                             << " (rerun it alone with ZALVO_SEED=" << seed << ")";
    EXPECT_EQ(ZalvoTestAccess::firstDifference(reference, tested), "")
        << "scenario seed " << seed << ", block " << blockIndex;
    tally.mismatches += mismatches;
    tally.framesCompared += frames;
    // A block of frames always leaves some filter memory nonzero, unless the state was reset.
    return !ZalvoTestAccess::signalStateIsZero(reference);
}

class NonFiniteMends : public ::testing::TestWithParam<SignalKernel> {};

TEST_P(NonFiniteMends, HostileRunsAreTheReferenceOnTheInputAsTheGuardReadsIt)
{
    if (!signalKernelRuns(GetParam()))
        GTEST_SKIP() << "this processor does not run the kernel";
    constexpr int kBlocksPerScenario = 8;
    const std::vector<std::uint64_t> seeds = scenarioSeeds(1, 250);
    Tally tally;
    for (std::uint64_t seed : seeds) {
        Scenario scenario(seed);
        Zalvo tested;
        Zalvo reference;
        ZalvoTestAccess::setKernel(tested, GetParam());
        ZalvoTestAccess::setKernel(reference, SignalKernel::reference);
        const std::uint32_t noiseL = scenario.noiseSeed();
        const std::uint32_t noiseR = scenario.noiseSeed();
        ZalvoTestAccess::seed(tested, noiseL, noiseR);
        ZalvoTestAccess::seed(reference, noiseL, noiseR);

        float rate = scenario.sampleRate();
        bool overflowed = false;
        for (int blockIndex = 0; blockIndex < kBlocksPerScenario; ++blockIndex) {
            if (scenario.pick(3) == 0)
                rate = scenario.sampleRate();
            float controls[kParamCount];
            for (float& control : controls)
                control = scenario.control();
            for (Zalvo* effect : {&tested, &reference}) {
                effect->setSampleRate(rate);
                for (int index = 0; index < kParamCount; ++index)
                    effect->setParameter(index, controls[index]);
            }
            const bool finite =
                scenario.pick(2)
                    ? compareBlock<float>(tested, reference, scenario, tally, seed, blockIndex)
                    : compareBlock<double>(tested, reference, scenario, tally, seed, blockIndex);
            overflowed = overflowed || !finite;
            if (HasFailure())
                return;
        }
        tally.scenariosThatOverflowed += overflowed;
    }
    EXPECT_EQ(tally.mismatches, 0);
    // The scenarios must mostly stay finite, or this would prove little; a rerun of one seed
    // (ZALVO_SEED) may well be one that overflows.
    if (seeds.size() > 1) {
        EXPECT_LT(tally.scenariosThatOverflowed, static_cast<int>(seeds.size()) / 4 + 1);
    }
    std::printf("%zu scenarios, %ld frames compared bit for bit, %d overflowed and were reset\n",
                seeds.size(), tally.framesCompared, tally.scenariosThatOverflowed);
}

std::string kernelName(const ::testing::TestParamInfo<SignalKernel>& info)
{
    return findSignalKernel(info.param)->name;
}

std::vector<SignalKernel> everyKernel()
{
    std::vector<SignalKernel> kernels;
    for (const SignalKernelInfo& kernel : kSignalKernels)
        kernels.push_back(kernel.id);
    return kernels;
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, NonFiniteMends,
                         ::testing::ValuesIn(everyKernel()),
                         kernelName);

}  // namespace
