// The pair forms of the per-sample steps, which the kernels run, against the scalar steps
// beside them, which the reference runs: both channels at once, every case where the pair
// form takes its own path or falls back, compared bit for bit. On x86 also the AVX2 forms
// that take two frames at once (QuadStepChecks.h).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "NoiseSource.h"
#include "SamplePair.h"
#include "SignalKernels.h"
#include "SoftClipper.h"
#ifdef __SSE2__
#include "QuadStepChecks.h"
#endif

namespace {

double lane(DoublePair v, int index) { return index == 0 ? leftOf(v) : rightOf(v); }

// Tells 0.0 from -0.0 and accepts a NaN only with the same sign and payload, neither of which ==
// does.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Values at every edge the pair forms test: float zeros, subnormals and the limits of the
// normal floats, values that narrow to infinity or round up to a power of two (or just
// not), the clipper's threshold and limit.
std::vector<double> edgeValues()
{
    // The tests pick partners from this list by position: 0 is 0.0, 3 is -FLT_TRUE_MIN, 4 is
    // FLT_MIN, 7 is FLT_MIN * 0.5, 10 is FLT_MAX, 16 is 1.18e-23 and 30 is NaN. Add new values
    // after these, or those tests lose the cases they choose.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  FLT_TRUE_MIN,
                                  -FLT_TRUE_MIN,
                                  FLT_MIN,
                                  -FLT_MIN,
                                  std::nextafter(static_cast<double>(FLT_MIN), 0.0),
                                  FLT_MIN * 0.5,
                                  FLT_TRUE_MIN * 0.4,  // narrows to zero
                                  FLT_TRUE_MIN * 0.6,  // narrows to the smallest subnormal
                                  FLT_MAX,
                                  -FLT_MAX,
                                  static_cast<double>(FLT_MAX) * 1.0000001,  // narrows to inf
                                  DBL_MIN,
                                  4.9e-324,
                                  1e-40,
                                  1.18e-23,
                                  1e-8,
                                  0.5,
                                  -0.75,
                                  kClipThreshold,
                                  std::nextafter(kClipThreshold, 2.0),
                                  -kClipThreshold,
                                  std::nextafter(-kClipThreshold, -2.0),
                                  kOutputLimit,
                                  5.0,
                                  -7.0,
                                  1e300,
                                  kInf,
                                  -kInf,
                                  kNaN,
                                  static_cast<double>(FLT_MAX) + 0x1p103,  // a tie: inf
                                  static_cast<double>(FLT_MAX) + 0x1p103 - 0x1p75,
                                  0x1p-150,  // a tie: zero
                                  -0x1.0000000000001p-150,
                                  std::nextafter(1.0, 0.0),  // narrows to 1
                                  1.0 - 0x1p-25,             // a tie: 1
                                  -(1.0 - 0x1p-25 - 0x1p-53),
                                  0x1.fffffep-3 + 0x1p-27,   // a tie below 0.25: 0.25
                                  0x1.fffffcp-3 + 0x1p-27};  // a tie that rounds down
    std::mt19937_64 random(5);
    // The range goes a little past 1 on both sides. With the 40 values above, the list has 240
    // entries.
    std::uniform_real_distribution<double> unit(-1.2, 1.2);
    for (int i = 0; i < 200; ++i)
        values.push_back(unit(random));
    return values;
}

TEST(PairSteps, DitherPairGivesTheScalarDither)
{
    const std::vector<double> values = edgeValues();
    std::uint32_t left = 0x12345678u;
    std::uint32_t right = 0xfedcba98u;
    NoisePair noise = noisePairOf(left, right);
    for (double l : values)
        for (double r : {values[0], values[4], values[7], values[10], values[30], l, -l}) {
            noise = advanceNoisePair(noise);
            const DoublePair pair = addDitherPair(pairOf(l, r), ditherTerms(noise));
            // As the kernels store it, finiteOrZero applied inside.
            const DoublePair stored = addDitherPair(pairOf(l, r), ditherTerms(noise), [](DoublePair sum) {
                return finiteOrZeroPair(sum);
            });
            DitherPowers<2> powers;
            const DoublePair own = addDitherPairOwnPath(pairOf(l, r), ditherTerms(noise), powers);
            const double expectedL = ditherOutput(l, left);
            const double expectedR = ditherOutput(r, right);
            // The own path leaves to the exact step exactly the floats that are not normal
            // numbers or zeros, and is exact everywhere else.
            const auto ordinary = [](double v) {
                const float f = static_cast<float>(v);
                return std::isnormal(f) || f == 0.0f;
            };
            ASSERT_EQ(!(ordinary(l) && ordinary(r)), anySpecial(powers)) << l << ", " << r;
            if (!anySpecial(powers)) {
                ASSERT_TRUE(sameBits(expectedL, lane(own, 0))) << l << ", " << r;
                ASSERT_TRUE(sameBits(expectedR, lane(own, 1))) << l << ", " << r;
            }
            ASSERT_TRUE(sameBits(expectedL, lane(pair, 0))) << l << ", " << r;
            ASSERT_TRUE(sameBits(expectedR, lane(pair, 1))) << l << ", " << r;
            ASSERT_TRUE(sameBits(finiteOrZero(expectedL), lane(stored, 0))) << l << ", " << r;
            ASSERT_TRUE(sameBits(finiteOrZero(expectedR), lane(stored, 1))) << l << ", " << r;
        }
}

TEST(PairSteps, GuardPairGivesTheScalarGuard)
{
    const std::vector<double> values = edgeValues();
    std::mt19937 random(9);
    for (double l : values)
        for (double r : values) {
            const std::uint32_t left = random();
            const std::uint32_t right = random() | 0x80000000u;  // converts as negative
            const NoisePair noise = noisePairOf(left, right);
            const DoublePair pair = guardInputPair(pairOf(l, r), noiseValues(noise));
            ASSERT_TRUE(sameBits(guardInput(l, left), lane(pair, 0))) << l << ", " << r;
            ASSERT_TRUE(sameBits(guardInput(r, right), lane(pair, 1))) << l << ", " << r;
        }
    std::uint32_t left = 1;
    std::uint32_t right = 0xffffffffu;
    NoisePair noise = noisePairOf(left, right);
    for (int i = 0; i < 1000; ++i) {
        advanceNoise(left);
        advanceNoise(right);
        noise = advanceNoisePair(noise);
        ASSERT_EQ(left, noiseLane(noise, 0));
        ASSERT_EQ(right, noiseLane(noise, 1));
    }
}

// States that convert as positive and as negative integers, and the ends of both ranges.
std::vector<std::uint32_t> edgeStates()
{
    // 0x7fffffff is the last state that is positive as a signed integer and 0x80000000 the first
    // that is negative, which is where a signed conversion goes wrong.
    std::vector<std::uint32_t> states = {0u, 1u, 2u, 0x7fffffffu, 0x80000000u, 0x80000001u,
                                         0xfffffffeu, 0xffffffffu, 16386u};
    std::mt19937 random(11);
    for (int i = 0; i < 200; ++i)
        states.push_back(random());
    return states;
}

// The dither's form of a state: its centred value scaled as the scalar dither scales it,
// times the power's 2^63.
double ditherTermOf(std::uint32_t state)
{
    // The state converts as unsigned, so 0xffffffff becomes 4294967295 and not -1. A double holds
    // every 32-bit integer exactly, so the conversion loses nothing.
    return (static_cast<double>(state) - kDitherCentre) * kCentredDitherScale;
}

// The jumps and runs of the noise against one advance after another: the values and dither
// terms of every state as the scalar steps convert it, and the state where the run ends;
// and each state given back by its term.
TEST(PairSteps, NoiseRunsGiveTheStatesOneAfterAnother)
{
    const std::vector<std::uint32_t> states = edgeStates();
    for (std::size_t i = 0; i < states.size(); ++i) {
        std::uint32_t left = states[i];
        std::uint32_t right = states[states.size() - 1 - i];
        const NoisePair start = noisePairOf(left, right);
        DoublePair values[kNoiseRunFrames + 1];
        const NoisePair next = noiseValuesOfRun(start, values);
        DoublePair terms[kNoiseRunFrames];
        NoiseRun<true> termRun(start, terms);
        while (!termRun.done())
            termRun.step();
#ifdef __SSE2__
        double avx2Values[kQuadRunFrames][2];
        double avx2Terms[kQuadRunFrames][2];
        std::uint32_t avx2Next[2] = {};
        std::uint32_t avx2TermsNext[2] = {};
        const bool avx2 = signalKernelRuns(SignalKernel::avx2);
        if (avx2) {
            noiseRunAvx2(false, left, right, avx2Values, avx2Next);
            noiseRunAvx2(true, left, right, avx2Terms, avx2TermsNext);
        }
#endif
        std::uint32_t jumpedLeft = left;
        for (int k = 0; k < kNoiseJumpFrames; ++k)
            advanceNoise(jumpedLeft);
        ASSERT_EQ(jumpedLeft, jumpNoise(left)) << left;
        const NoisePair jumped = jumpNoiseRun(start);
        for (int frame = 0; frame <= kNoiseRunFrames; ++frame) {
            ASSERT_TRUE(sameBits(static_cast<double>(left), lane(values[frame], 0))) << frame;
            ASSERT_TRUE(sameBits(static_cast<double>(right), lane(values[frame], 1))) << frame;
            ASSERT_EQ(left, stateOfDitherTerm(ditherTermOf(left))) << left;
            if (frame < kNoiseRunFrames) {
                ASSERT_TRUE(sameBits(ditherTermOf(left), lane(terms[frame], 0))) << frame;
                ASSERT_TRUE(sameBits(ditherTermOf(right), lane(terms[frame], 1))) << frame;
            }
#ifdef __SSE2__
            if (avx2 && frame < kNoiseRunFrames) {
                ASSERT_TRUE(sameBits(static_cast<double>(left), avx2Values[frame][0])) << frame;
                ASSERT_TRUE(sameBits(static_cast<double>(right), avx2Values[frame][1])) << frame;
                ASSERT_TRUE(sameBits(ditherTermOf(left), avx2Terms[frame][0])) << frame;
                ASSERT_TRUE(sameBits(ditherTermOf(right), avx2Terms[frame][1])) << frame;
            }
#endif
            if (frame < kNoiseRunFrames) {
                advanceNoise(left);
                advanceNoise(right);
            }
        }
        ASSERT_EQ(left, noiseLane(next, 0));
        ASSERT_EQ(right, noiseLane(next, 1));
        ASSERT_EQ(left, noiseLane(termRun.next(), 0));
        ASSERT_EQ(left, noiseLane(jumped, 0));
        ASSERT_EQ(right, noiseLane(jumped, 1));
#ifdef __SSE2__
        if (avx2) {
            ASSERT_EQ(left, avx2Next[0]);
            ASSERT_EQ(right, avx2Next[1]);
            ASSERT_EQ(left, avx2TermsNext[0]);
        }
#endif
    }
}

// The short run a chunk of at most 32 frames takes, runs started 8 frames apart, in the pair
// form and the AVX2 form: the dither terms of every state and the state where it ends.
TEST(PairSteps, ShortTermRunsGiveTheStatesOneAfterAnother)
{
    const std::vector<std::uint32_t> states = edgeStates();
    for (std::size_t i = 0; i < states.size(); ++i) {
        std::uint32_t left = states[i];
        std::uint32_t right = states[states.size() - 1 - i];
        DoublePair terms[kShortNoiseRunFrames];
        NoiseRun<true, kShortNoiseJumpFrames> run(noisePairOf(left, right), terms);
        while (!run.done())
            run.step();
#ifdef __SSE2__
        double avx2Terms[kShortQuadRunFrames][2];
        std::uint32_t avx2Next[2] = {};
        const bool avx2 = signalKernelRuns(SignalKernel::avx2);
        if (avx2)
            shortTermRunAvx2(left, right, avx2Terms, avx2Next);
#endif
        for (int frame = 0; frame < kShortNoiseRunFrames; ++frame) {
            ASSERT_TRUE(sameBits(ditherTermOf(left), lane(terms[frame], 0))) << frame;
            ASSERT_TRUE(sameBits(ditherTermOf(right), lane(terms[frame], 1))) << frame;
#ifdef __SSE2__
            if (avx2) {
                ASSERT_TRUE(sameBits(ditherTermOf(left), avx2Terms[frame][0])) << frame;
                ASSERT_TRUE(sameBits(ditherTermOf(right), avx2Terms[frame][1])) << frame;
            }
#endif
            advanceNoise(left);
            advanceNoise(right);
        }
        ASSERT_EQ(left, noiseLane(run.next(), 0));
        ASSERT_EQ(right, noiseLane(run.next(), 1));
#ifdef __SSE2__
        if (avx2) {
            ASSERT_EQ(left, avx2Next[0]);
            ASSERT_EQ(right, avx2Next[1]);
        }
#endif
    }
}

#ifdef __SSE2__

// The dither's own path on two frames at once against the scalar dither, as the pair's.
TEST(PairSteps, TwoFrameDitherGivesTheScalarDither)
{
    if (!signalKernelRuns(SignalKernel::avx2))
        GTEST_SKIP() << "this processor has no AVX2 and FMA";
    const std::vector<double> values = edgeValues();
    const std::vector<std::uint32_t> states = edgeStates();
    std::mt19937 random(17);
    for (std::size_t i = 0; i < values.size(); ++i)
        for (double other : {values[0], values[4], values[10], values[30], -values[i]}) {
            // Four samples go in at once. The braces are evaluated from left to right, so the
            // random draws keep a fixed order.
            const double in[4] = {values[i], values[random() % values.size()], other,
                                  values[(i * 5 + 1) % values.size()]};
            // These states count as already advanced: addDither uses them as they are, whereas
            // ditherOutput in the pair test moves its state on.
            const std::uint32_t advanced[4] = {states[random() % states.size()],
                                               states[random() % states.size()],
                                               states[random() % states.size()],
                                               states[random() % states.size()]};
            double out[4];
            bool special = false;
            ditherQuadOwnPath(in, advanced, out, special);
            bool expectSpecial = false;
            for (double v : in) {
                const float f = static_cast<float>(v);
                // One special sample marks the whole group, even when the other three are
                // ordinary.
                expectSpecial = expectSpecial || !(std::isnormal(f) || f == 0.0f);
            }
            ASSERT_EQ(expectSpecial, special) << in[0] << ", " << in[1] << ", " << in[2];
            // When the group is special the own path's output is not meant to be used, so there is
            // nothing to compare.
            if (!special) {
                for (int k = 0; k < 4; ++k)
                    ASSERT_TRUE(sameBits(addDither(in[k], advanced[k]), out[k])) << in[k];
            }
        }
}

// The AVX2 kernel's guard of two frames, from samples of either width, against the scalar
// guard; and whether its entering as they are reports a replacement exactly when the guard
// makes one.
TEST(PairSteps, TwoFrameGuardGivesTheScalarGuard)
{
    if (!signalKernelRuns(SignalKernel::avx2))
        GTEST_SKIP() << "this processor has no AVX2 and FMA";
    const std::vector<double> values = edgeValues();
    const std::vector<std::uint32_t> states = edgeStates();
    std::mt19937 random(13);
    for (std::size_t i = 0; i < values.size(); ++i)
        for (double r0 : {values[0], values[3], values[16], values[30], values[i]}) {
            const double in[4] = {values[i], r0, values[(i * 7 + 3) % values.size()],
                                  values[random() % values.size()]};
            const std::uint32_t noise[4] = {states[random() % states.size()],
                                            states[random() % states.size()],
                                            states[random() % states.size()],
                                            states[random() % states.size()]};
            const double left[2] = {in[0], in[2]};
            const double right[2] = {in[1], in[3]};
            const float leftFloats[2] = {static_cast<float>(in[0]), static_cast<float>(in[2])};
            const float rightFloats[2] = {static_cast<float>(in[1]), static_cast<float>(in[3])};
            double quad[4];
            guardQuad(in, noise, quad);
            double guarded[4], entered[4], guardedFloats[4], enteredFloats[4];
            bool replaced = false, replacedFloats = false;
            guardFramesAvx2(left, right, noise, guarded, entered, replaced);
            guardFramesAvx2(leftFloats, rightFloats, noise, guardedFloats, enteredFloats,
                            replacedFloats);
            bool expectReplaced = false, expectReplacedFloats = false;
            for (int k = 0; k < 4; ++k) {
                const double widened =
                    static_cast<double>(k % 2 ? rightFloats[k / 2] : leftFloats[k / 2]);
                const double expected = guardInput(in[k], noise[k]);
                const double expectedFloat = guardInput(widened, noise[k]);
                ASSERT_TRUE(sameBits(expected, quad[k])) << in[k];
                ASSERT_TRUE(sameBits(expected, guarded[k])) << in[k];
                ASSERT_TRUE(sameBits(in[k], entered[k])) << in[k];
                ASSERT_TRUE(sameBits(expectedFloat, guardedFloats[k])) << widened;
                ASSERT_TRUE(sameBits(widened, enteredFloats[k])) << widened;
                const auto replacedByGuard = [](double v) {
                    return std::fabs(v) < kGuardThreshold || !std::isfinite(v);
                };
                expectReplaced = expectReplaced || replacedByGuard(in[k]);
                expectReplacedFloats = expectReplacedFloats || replacedByGuard(widened);
            }
            ASSERT_EQ(expectReplaced, replaced) << in[0] << ", " << in[1] << ", " << in[2];
            ASSERT_EQ(expectReplacedFloats, replacedFloats) << in[0] << ", " << in[1];
        }
}

#endif

// Runs of frames through both clippers, so that the flags rise and fall in every order.
TEST(PairSteps, ClipperPairGivesTheScalarClipper)
{
    const std::vector<double> values = edgeValues();
    std::mt19937_64 random(3);
    for (double gain : {1.0, 0.5, 0.0, 1e-300}) {
        double heldL = 0.0;
        double heldR = 0.0;
        bool overPosL = false, overNegL = false, overPosR = false, overNegR = false;
        ClipPair pair{zeroPair(), false, false, false, false};
        for (int frame = 0; frame < 20000; ++frame) {
            const double l = values[random() % values.size()];
            const double r = values[random() % values.size()];
            const DoublePair out = clipStepPair(pairOf(l, r), gain, pair);
            const double outL = clipStep(l, gain, heldL, overPosL, overNegL);
            const double outR = clipStep(r, gain, heldR, overPosR, overNegR);
            ASSERT_TRUE(sameBits(outL, lane(out, 0))) << "frame " << frame << ", gain " << gain;
            ASSERT_TRUE(sameBits(outR, lane(out, 1))) << "frame " << frame << ", gain " << gain;
            ASSERT_TRUE(sameBits(heldL, lane(pair.held, 0)) && sameBits(heldR, lane(pair.held, 1)));
            ASSERT_EQ(overPosL, pair.overPosL);
            ASSERT_EQ(overNegL, pair.overNegL);
            ASSERT_EQ(overPosR, pair.overPosR);
            ASSERT_EQ(overNegR, pair.overNegR);
        }
    }
}

TEST(PairSteps, FiniteOrZeroPairGivesTheScalarStore)
{
    const std::vector<double> values = edgeValues();
    for (double l : values)
        for (double r : values) {
            const DoublePair pair = finiteOrZeroPair(pairOf(l, r));
            ASSERT_TRUE(sameBits(finiteOrZero(l), lane(pair, 0))) << l;
            ASSERT_TRUE(sameBits(finiteOrZero(r), lane(pair, 1))) << r;
        }
}

}  // namespace
