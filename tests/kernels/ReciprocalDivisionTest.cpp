// The reciprocal pairs divide exactly: hundreds of millions of dividends of every magnitude,
// and the powers the curves actually form, each compared with true division bit for bit.
// The vector work is in ReciprocalChecks.cpp; skipped where AVX2 and FMA do not run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "ReciprocalChecks.h"
#include "ReciprocalDivision.h"
#include "SignalKernels.h"

namespace {

constexpr int kBatch = 4096;

struct Random {
    std::uint64_t state;
    std::uint64_t next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    double bits()
    {
        const std::uint64_t b = next();
        double d;
        std::memcpy(&d, &b, sizeof d);
        return d;
    }
    int pick(int count) { return static_cast<int>(next() % static_cast<unsigned>(count)); }
    // Uniform in the exponent: |value| in [2^low, 2^high), random sign (subnormal below -1022).
    double logUniform(int low, int high)
    {
        const std::uint64_t b = next();
        const double mantissa = 1.0 + static_cast<double>(b >> 12) * 0x1p-52;
        const int exponent = low + static_cast<int>((b & 0xfff) % static_cast<unsigned>(high - low));
        return ((b >> 11) & 1 ? -1.0 : 1.0) * std::ldexp(mantissa, exponent);
    }
};

bool outsideTheClaim(double x)
{
    return x != 0.0 && std::fabs(x) < kExactAbove;
}

// Counts the dividends whose reciprocal quotient differs from x / c in any bit.
long mismatches(const std::vector<double>& values, int divisor, bool onlyClaimed,
                double* firstBad)
{
    const int count = static_cast<int>(values.size());
    long bad = 0;
    for (int i = firstReciprocalMismatch(values.data(), count, divisor, 0); i < count;
         i = firstReciprocalMismatch(values.data(), count, divisor, i + 1)) {
        if (onlyClaimed && outsideTheClaim(values[i]))
            continue;
        if (bad++ == 0)
            *firstBad = values[i];
    }
    return bad;
}

class ReciprocalDivision : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!signalKernelRuns(SignalKernel::avx2))
            GTEST_SKIP() << "this processor has no AVX2 and FMA";
    }

    // Fills batches from `make` and checks each against every divisor.
    template <typename Make>
    void check(long batches, Make make, bool onlyClaimed = true)
    {
        std::vector<double> values(kBatch);
        for (long b = 0; b < batches; ++b) {
            for (double& v : values)
                v = make();
            for (int divisor = 0; divisor < 9; ++divisor) {
                double firstBad = 0.0;
                const long bad = mismatches(values, divisor, onlyClaimed, &firstBad);
                ASSERT_EQ(0, bad) << "dividing by " << kCurveReciprocals[divisor].divisor
                                  << ", first at " << std::hexfloat << firstBad;
            }
        }
    }

    Random random{0x9E3779B97F4A7C15ull};
};

TEST_F(ReciprocalDivision, PairsAreRoundedAsTheArgumentNeeds)
{
    for (const ReciprocalPair& pair : kCurveReciprocals) {
        // high * c < 1 < next(high) * c, computed exactly with fused operations.
        EXPECT_LT(std::fma(pair.high, pair.divisor, -1.0), 0.0) << pair.divisor;
        EXPECT_GT(std::fma(std::nextafter(pair.high, 1.0), pair.divisor, -1.0), 0.0)
            << pair.divisor;
        // low is the double nearest the remainder (1 - high * c) / c.
        const double remainder = -std::fma(pair.high, pair.divisor, -1.0);  // exact
        EXPECT_EQ(remainder / pair.divisor, pair.low) << pair.divisor;
        EXPECT_GT(pair.low, 0x1p-80) << pair.divisor;
    }
}

// Random bit patterns: every sign, exponent, subnormal, infinity and NaN.
TEST_F(ReciprocalDivision, RandomBitPatterns)
{
    check(10000, [&] { return random.bits(); });
}

// Every binade from the claim's lower limit to the largest doubles, evenly.
TEST_F(ReciprocalDivision, EveryMagnitudeAboveTheLimit)
{
    check(5000, [&] { return random.logUniform(-900, 1024); });
}

// The quotients the curves form from band values of 2^-80 up to hot input.
TEST_F(ReciprocalDivision, TheCurvesPowers)
{
    std::vector<double> powers;
    const auto fill = [&] {
        if (powers.empty()) {
            const double v = random.logUniform(-80, 4);
            double w = std::min(v * 1.5707963267948966, 1.5707963267948966);
            w = std::max(w, -1.5707963267948966);
            const double w2 = w * w;
            double p = w2 * w;
            for (int k = 0; k < 5; ++k, p *= w2)
                powers.push_back(p);
            const double c = std::max(std::min(v, 1.0), -1.0);
            const double u = c * v;
            p = u * u;
            for (int k = 0; k < 4; ++k, p *= u)
                powers.push_back(p);
        }
        const double x = powers.back();
        powers.pop_back();
        return x;
    };
    check(3000, fill);
}

// Near the limit, and the values with a sign or no magnitude, checked everywhere.
TEST_F(ReciprocalDivision, LimitZerosInfinitiesAndNaN)
{
    check(1000, [&] { return random.logUniform(-905, -895); });
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> specials = {0.0,  -0.0,  inf,  -inf, std::numeric_limits<double>::quiet_NaN(),
                                    kExactAbove, -kExactAbove,
                                    std::numeric_limits<double>::max(),
                                    -std::numeric_limits<double>::max()};
    while (specials.size() % 4 != 0)
        specials.push_back(1.0);
    for (int divisor = 0; divisor < 9; ++divisor) {
        double firstBad = 0.0;
        EXPECT_EQ(0, mismatches(specials, divisor, false, &firstBad))
            << kCurveReciprocals[divisor].divisor << " at " << std::hexfloat << firstBad;
    }
}

// Whole curves, reciprocals against true division, for band values of every magnitude down
// to the smallest subnormal, where single quotients may be off but the sums absorb them.
TEST_F(ReciprocalDivision, CurvesGiveTheBitsOfTrueDivisionForEveryBandValue)
{
    for (int round = 0; round < 2'000'000; ++round) {
        double v[4];
        for (double& x : v)
            x = random.pick(4) == 0 ? random.bits() : random.logUniform(-1074, 8);
        if (!curvesMatchTrueDivision(v)) {
            ADD_FAILURE() << "curves differ for one of " << std::hexfloat << v[0] << ' ' << v[1]
                          << ' ' << v[2] << ' ' << v[3];
            return;
        }
    }
}

}  // namespace
