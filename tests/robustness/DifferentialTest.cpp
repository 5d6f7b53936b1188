// The non-finite mends (the guard's replacement of non-finite input, the zero written for a
// non-finite output, the reset of a poisoned state) must not change a single bit while
// everything stays finite. The reference here is the plain frame loop without them, built
// from the same signal-path functions, run on random scenarios side by side with an instance
// that starts from the same noise seeds, once for each signal kernel this processor runs.
// Non-finite input samples are given to the plain loop as the silence they must read as.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "BandShaping.h"
#include "BlockValues.h"
#include "NoiseSource.h"
#include "SoftClipper.h"
#include "SignalKernels.h"
#include "Zalvo.h"
#include "ZalvoTestAccess.h"

AudioEffect* createEffectInstance(audioMasterCallback audioMaster);

namespace {

VstIntPtr versionOnlyHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

struct ClipperChannel {
    double held = 0.0;
    double slots[kClipSlotCount] = {};
    bool overPos = false;
    bool overNeg = false;
};

// The frame loop with only the near-silence guard, as the arithmetic reads without mends.
class PlainPath {
public:
    PlainPath(std::uint32_t seedL, std::uint32_t seedR) : noiseL(seedL), noiseR(seedR) {}

    // Gives false once any output or state value is not finite; the caller stops comparing
    // after that block.
    template <typename Sample>
    bool process(float sampleRate, const float (&controls)[kParamCount], const Sample* inL,
                 const Sample* inR, std::vector<double>& outL, std::vector<double>& outR,
                 int frames)
    {
        const BlockValues block =
            deriveBlockValues(sampleRate, controls[kHigh], controls[kHMid], controls[kLMid],
                              controls[kBass], controls[kOut]);
        hMidSplit.drive = block.hMidDrive;
        lMidSplit.drive = block.lMidDrive;
        bassSplit.drive = block.bassDrive;
        hMidSplit.coeff = block.hMidCoeff;
        lMidSplit.coeff = block.lMidCoeff;
        bassSplit.coeff = block.bassCoeff;
        bool finite = true;
        for (int frame = 0; frame < frames; ++frame) {
            double left = guardSilence(inL[frame], noiseL);
            double right = guardSilence(inR[frame], noiseR);
            for (int stage = 0; stage < kStageCount; ++stage) {
                double highL;
                double highR;
                splitStage(stage, left, right, hMidSplit, lMidSplit, bassSplit, highL, highR);
                shapeAndSum(highL, highR, block.highDrive, block.highWet, block.highDry,
                            hMidSplit, lMidSplit, bassSplit, left, right);
            }
            left = clipOutput(left, block.outGain, block.clipSpan, clipL.held, clipL.slots,
                              clipL.overPos, clipL.overNeg);
            right = clipOutput(right, block.outGain, block.clipSpan, clipR.held, clipR.slots,
                               clipR.overPos, clipR.overNeg);
            if constexpr (std::is_same_v<Sample, float>) {
                left = ditherOutput(left, noiseL);
                right = ditherOutput(right, noiseR);
            } else {
                advanceNoise(noiseL);
                advanceNoise(noiseR);
            }
            outL[frame] = left;
            outR[frame] = right;
            finite = finite && std::isfinite(left) && std::isfinite(right);
        }
        return finite && stateIsFinite();
    }

private:
    static double guardSilence(double v, std::uint32_t noise)
    {
        return std::fabs(v) < kGuardThreshold ? static_cast<double>(noise) * kGuardScale : v;
    }

    bool stateIsFinite() const
    {
        for (const BandFilter* split : {&hMidSplit, &lMidSplit, &bassSplit})
            for (double memory : split->memory)
                if (!std::isfinite(memory))
                    return false;
        for (const ClipperChannel* clip : {&clipL, &clipR}) {
            if (!std::isfinite(clip->held))
                return false;
            for (double slot : clip->slots)
                if (!std::isfinite(slot))
                    return false;
        }
        return true;
    }

    BandFilter hMidSplit{};
    BandFilter lMidSplit{};
    BandFilter bassSplit{};
    ClipperChannel clipL;
    ClipperChannel clipR;
    std::uint32_t noiseL;
    std::uint32_t noiseR;
};

// What the plug-in must write for a reference value: the value itself (narrowed on the
// 32-bit path) while it is finite, 0 otherwise.
template <typename Sample>
Sample expectedOutput(double reference)
{
    return static_cast<Sample>(std::isfinite(reference) ? reference : 0.0);
}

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
    explicit Scenario(unsigned seed) : random(seed) {}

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

private:
    std::mt19937 random;
};

struct Tally {
    long framesCompared = 0;
    long mismatches = 0;
    int scenariosThatOverflowed = 0;
};

template <typename Sample>
bool compareBlock(AEffect* effect, PlainPath& plain, Scenario& scenario, float rate,
                  const float (&controls)[kParamCount], Tally& tally)
{
    const int frames = scenario.frames();
    std::vector<Sample> inL(frames), inR(frames), outL(frames), outR(frames);
    scenario.fill(inL);
    scenario.fill(inR);
    std::vector<double> refL(frames), refR(frames);
    const std::vector<Sample> plainL = asSilence(inL), plainR = asSilence(inR);
    const bool finite =
        plain.process(rate, controls, plainL.data(), plainR.data(), refL, refR, frames);

    const bool inPlace = scenario.pick(2) == 0;
    Sample* inputs[2] = {inL.data(), inR.data()};
    Sample* separate[2] = {outL.data(), outR.data()};
    Sample** outputs = inPlace ? inputs : separate;
    if constexpr (std::is_same_v<Sample, float>)
        effect->processReplacing(effect, inputs, outputs, frames);
    else
        effect->processDoubleReplacing(effect, inputs, outputs, frames);

    for (int frame = 0; frame < frames; ++frame) {
        tally.mismatches += !sameBits(outputs[0][frame], expectedOutput<Sample>(refL[frame]));
        tally.mismatches += !sameBits(outputs[1][frame], expectedOutput<Sample>(refR[frame]));
    }
    tally.framesCompared += frames;
    return finite;
}

class NonFiniteMends : public ::testing::TestWithParam<SignalKernel> {};

TEST_P(NonFiniteMends, FiniteRunsAreBitIdenticalToThePlainArithmetic)
{
    if (!signalKernelRuns(GetParam()))
        GTEST_SKIP() << "this processor does not run the kernel";
    constexpr int kScenarios = 250;
    constexpr int kBlocksPerScenario = 8;
    Tally tally;
    for (int seed = 1; seed <= kScenarios; ++seed) {
        Scenario scenario(static_cast<unsigned>(seed));
        auto* zalvo = static_cast<Zalvo*>(createEffectInstance(versionOnlyHost));
        ASSERT_NE(zalvo, nullptr);
        ZalvoTestAccess::setKernel(*zalvo, GetParam());
        AEffect* effect = zalvo->getAeffect();
        PlainPath plain(ZalvoTestAccess::noiseL(*zalvo), ZalvoTestAccess::noiseR(*zalvo));

        float rate = scenario.sampleRate();
        for (int blockIndex = 0; blockIndex < kBlocksPerScenario; ++blockIndex) {
            if (scenario.pick(3) == 0)
                rate = scenario.sampleRate();
            float controls[kParamCount];
            for (float& control : controls)
                control = scenario.control();
            effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, rate);
            for (VstInt32 index = 0; index < kParamCount; ++index)
                effect->setParameter(effect, index, controls[index]);
            const bool finite =
                scenario.pick(2)
                    ? compareBlock<float>(effect, plain, scenario, rate, controls, tally)
                    : compareBlock<double>(effect, plain, scenario, rate, controls, tally);
            if (!finite) {
                // From here on the plain arithmetic has nothing left to compare with.
                ++tally.scenariosThatOverflowed;
                break;
            }
        }
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
    EXPECT_EQ(tally.mismatches, 0);
    // The scenarios must mostly stay finite, or this would prove little.
    EXPECT_LT(tally.scenariosThatOverflowed, kScenarios / 4);
    std::printf("%d scenarios, %ld frames compared bit for bit, %d overflowed the plain path\n",
                kScenarios, tally.framesCompared, tally.scenariosThatOverflowed);
}

std::string kernelName(const ::testing::TestParamInfo<SignalKernel>& info)
{
    return signalKernelName(info.param);
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, NonFiniteMends,
                         ::testing::Values(SignalKernel::reference, SignalKernel::sse2,
                                           SignalKernel::avx2),
                         kernelName);

}  // namespace
