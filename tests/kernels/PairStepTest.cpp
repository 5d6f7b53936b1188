// The pair forms of the per-sample steps, which the kernels run, against the scalar steps
// beside them, which the reference runs: both channels at once, every case where the pair
// form takes its own path or falls back, compared bit for bit.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "NoiseSource.h"
#include "SignalKernels.h"
#include "SoftClipper.h"

namespace {

double lane(__m128d v, int index)
{
    double lanes[2];
    _mm_storeu_pd(lanes, v);
    return lanes[index];
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Values at every edge the pair forms test: float zeros, subnormals and the limits of the
// normal floats, values that narrow to infinity, the clipper's threshold and limit.
std::vector<double> edgeValues()
{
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
                                  kNaN};
    std::mt19937_64 random(5);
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
    __m128i noise = _mm_setr_epi32(static_cast<int>(left), static_cast<int>(right), 0, 0);
    for (double l : values)
        for (double r : {values[0], values[4], values[7], values[10], values[30], l, -l}) {
            noise = advanceNoisePair(noise);
            const __m128d pair = addDitherPair(_mm_setr_pd(l, r), noiseValues(noise));
            // As the kernels store it, finiteOrZero applied inside.
            const __m128d stored = addDitherPair(_mm_setr_pd(l, r), noiseValues(noise),
                                                 [](__m128d sum) { return finiteOrZeroPair(sum); });
            const double expectedL = ditherOutput(l, left);
            const double expectedR = ditherOutput(r, right);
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
            const __m128i noise =
                _mm_setr_epi32(static_cast<int>(left), static_cast<int>(right), 0, 0);
            const __m128d pair = guardInputPair(_mm_setr_pd(l, r), noiseValues(noise));
            ASSERT_TRUE(sameBits(guardInput(l, left), lane(pair, 0))) << l << ", " << r;
            ASSERT_TRUE(sameBits(guardInput(r, right), lane(pair, 1))) << l << ", " << r;
        }
    std::uint32_t left = 1;
    std::uint32_t right = 0xffffffffu;
    __m128i noise = _mm_setr_epi32(1, -1, 0, 0);
    for (int i = 0; i < 1000; ++i) {
        advanceNoise(left);
        advanceNoise(right);
        noise = advanceNoisePair(noise);
        ASSERT_EQ(left, noiseLane(noise, 0));
        ASSERT_EQ(right, noiseLane(noise, 1));
    }
}

// Runs of frames through both clippers, so that the flags rise and fall in every order.
TEST(PairSteps, ClipperPairGivesTheScalarClipper)
{
    const std::vector<double> values = edgeValues();
    std::mt19937_64 random(3);
    for (double gain : {1.0, 0.5, 0.0, 1e-300}) {
        double heldL = 0.0;
        double heldR = 0.0;
        bool overPosL = false, overNegL = false, overPosR = false, overNegR = false;
        ClipPair pair{_mm_setzero_pd(), false, false, false, false};
        for (int frame = 0; frame < 20000; ++frame) {
            const double l = values[random() % values.size()];
            const double r = values[random() % values.size()];
            const __m128d out = clipStepPair(_mm_setr_pd(l, r), gain, pair);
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
            const __m128d pair = finiteOrZeroPair(_mm_setr_pd(l, r));
            ASSERT_TRUE(sameBits(finiteOrZero(l), lane(pair, 0))) << l;
            ASSERT_TRUE(sameBits(finiteOrZero(r), lane(pair, 1))) << r;
        }
}

}  // namespace
