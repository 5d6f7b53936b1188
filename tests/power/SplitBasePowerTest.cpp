// The split coefficients' power against MPFR's correctly rounded one: every whole-number
// sample rate to 1 MHz and two million random rates to 10 MHz, for the three splits, then
// each of the two ways on its own, the estimate's error bound and the constants.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "SplitBasePower.cpp"  // both ways and the constants, which are internal to it

#include "BlockValues.h"

namespace {

// A double's significand with its implicit leading bit, so rounding to this precision is a normal
// double's rounding.
constexpr mpfr_prec_t kDoubleBits = 53;
constexpr mpfr_prec_t kWideBits = 400;

// MPFR with the double's exponent range, so that subnormal results round once, as doubles do.
void useDoubleRange()
{
    // MPFR's significands lie in [1/2, 1), so its exponents are one above the usual ones: the
    // smallest subnormal, 2^-1074, is 1/2 * 2^-1073, and the largest doubles, just under 2^1024,
    // have exponent 1024.
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
}

// Correctly rounded powers of the split base. The base is set once, while power() overwrites the
// other two numbers, so threads must not share an object: each worker below makes its own, which
// also sets the exponent range from within that thread.
class Reference {
public:
    Reference()
    {
        useDoubleRange();
        mpfr_inits2(kDoubleBits, base_, exponent_, power_, static_cast<mpfr_ptr>(nullptr));
        mpfr_set_d(base_, kSplitBase, MPFR_RNDN);
    }
    ~Reference() { mpfr_clears(base_, exponent_, power_, static_cast<mpfr_ptr>(nullptr)); }
    // The mpfr_t members own their memory, and a copy would free it a second time.
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    double power(double exponent)
    {
        mpfr_set_d(exponent_, exponent, MPFR_RNDN);
        // The ternary value says on which side of the true power the first rounding fell.
        // mpfr_subnormalize needs it to round a subnormal result as if once; without it, a value
        // rounded onto a midpoint could then go the wrong way.
        const int ternary = mpfr_pow(power_, base_, exponent_, MPFR_RNDN);
        mpfr_subnormalize(power_, ternary, MPFR_RNDN);
        return mpfr_get_d(power_, MPFR_RNDN);
    }

private:
    mpfr_t base_, exponent_, power_;
};

// The exponents the plug-in derives from one sample rate, and its results for them.
struct RateCase {
    float rate;
    double exponent[3];
    double coefficient[3];
};

RateCase rateCase(float rate)
{
    // The other arguments are the same for every rate, so two cases differ by the rate alone.
    const BlockValues block = deriveBlockValues(rate, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f);
    return {rate,
            {block.coeffBase + kHMidSplitOffset, block.coeffBase + kLMidSplitOffset,
             block.coeffBase + kBassSplitOffset},
            {block.hMidCoeff, block.lMidCoeff, block.bassCoeff}};
}

constexpr int kHighestWholeRate = 1000000;
constexpr int kRandomRates = 2000000;
constexpr float kHighestRandomRate = 1e7f;

// Every whole-number rate from 1 Hz, then random ones to 10 MHz: half spread evenly, half
// evenly in the logarithm from 1 mHz, so that odd low rates are there too. Fixed seed.
std::vector<float> testRates()
{
    std::vector<float> rates;
    rates.reserve(kHighestWholeRate + kRandomRates);
    // Whole numbers up to 2^24 are exact as floats, so none of these is rounded or repeated.
    for (int rate = 1; rate <= kHighestWholeRate; ++rate)
        rates.push_back(static_cast<float>(rate));
    std::mt19937_64 random(20240917);
    std::uniform_real_distribution<double> even(0.0, kHighestRandomRate);
    std::uniform_real_distribution<double> logarithm(std::log(1e-3), std::log(kHighestRandomRate));
    while (static_cast<int>(rates.size()) < kHighestWholeRate + kRandomRates) {
        // The parity of the size picks the distribution: even sizes draw from the logarithmic one,
        // odd sizes from the even one. A rejected draw leaves the size as it was, so the same
        // distribution is tried again and the halves stay equal.
        const float rate = rates.size() % 2 ? static_cast<float>(even(random))
                                            : static_cast<float>(std::exp(logarithm(random)));
        // The even distribution can give 0, and exp of a logarithm near the upper end can round to
        // just above the limit.
        if (rate > 0.0f && rate <= kHighestRandomRate)
            rates.push_back(rate);
    }
    return rates;
}

const std::vector<float>& rates()
{
    // Built on the first call and only read afterwards, so the tests and their threads share one
    // list.
    static const std::vector<float> all = testRates();
    return all;
}

// MPFR keeps constants and number pools per thread; each thread gives them back.
class MpfrCaches : public ::testing::Environment {
public:
    void TearDown() override { mpfr_free_cache(); }
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object, so it must not be deleted here.
const ::testing::Environment* const kMpfrCaches =
    ::testing::AddGlobalTestEnvironment(new MpfrCaches);

// Runs work(first, end) over [0, count) on a few threads.
template <typename Work>
void inParallel(std::size_t count, Work work)
{
    // hardware_concurrency may return 0 when the number is unknown, hence the lower limit of 1.
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // One slice ends where the next begins, so nothing is skipped or done twice. For 10
            // items on 3 threads the slices are [0, 3), [3, 6) and [6, 10).
            work(count * t / threads, count * (t + 1) / threads);
            // Comes after work has returned, when the MPFR numbers local to it have been cleared.
            mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
        });
    // The threads hold work and count by reference, so they must end before this function returns.
    for (std::thread& thread : pool)
        thread.join();
}

// The value in got is the plug-in's coefficient. If a report shows it equal to expected, it was
// the direct call of splitBasePower that differed.
struct Mismatch {
    float rate;
    double exponent;
    double got;
    double expected;
};

void reportMismatches(const std::vector<Mismatch>& mismatches, std::size_t total)
{
    // Prints the first ten only, but the check below counts them all and fails on a single one.
    for (std::size_t i = 0; i < mismatches.size() && i < 10; ++i) {
        const Mismatch& m = mismatches[i];
        ADD_FAILURE() << "rate " << m.rate << " Hz, exponent " << std::hexfloat << m.exponent
                      << ": " << m.got << ", correctly rounded " << m.expected;
    }
    EXPECT_EQ(mismatches.size(), 0u) << "of " << total;
}

TEST(SplitBasePower, EveryRateIsCorrectlyRounded)
{
    const std::vector<float>& all = rates();
    std::vector<Mismatch> mismatches;
    std::atomic<long> toAccurate{0}, toExact{0};
    std::mutex guard;
    // Each thread gathers its mismatches and counts in locals and merges them once at the end, so
    // the lock is taken once per slice and not once per exponent.
    inParallel(all.size(), [&](std::size_t first, std::size_t end) {
        Reference reference;
        std::vector<Mismatch> found;
        long accurate = 0, exact = 0;
        for (std::size_t i = first; i < end; ++i) {
            const RateCase c = rateCase(all[i]);
            for (int split = 0; split < 3; ++split) {
                const double y = c.exponent[split];
                const double expected = reference.power(y);
                double result;
                // Repeats the choice of ways only to count how often each is needed. The
                // estimate's value is not compared here; the coefficient and splitBasePower are.
                if (!roundEstimate(quickEstimate(y), kQuickMargin, result)) {
                    ++accurate;
                    if (!roundEstimate(accurateEstimate(y), kAccurateMargin, result))
                        ++exact;
                }
                if (c.coefficient[split] != expected || splitBasePower(y) != expected)
                    found.push_back({c.rate, y, c.coefficient[split], expected});
            }
        }
        // The two counters are atomic and need no lock; the shared vector does. Its order depends
        // on which thread finishes first.
        toAccurate += accurate;
        toExact += exact;
        std::lock_guard<std::mutex> lock(guard);
        mismatches.insert(mismatches.end(), found.begin(), found.end());
    });
    std::printf("%zu exponents from %zu rates: %zu mismatches; %ld needed the accurate "
                "estimate, %ld the exact way\n",
                3 * all.size(), all.size(), mismatches.size(), toAccurate.load(), toExact.load());
    reportMismatches(mismatches, 3 * all.size());
}

// Exponents beyond the rates' range: negative ones, tiny ones, whole ones and those whose
// power is subnormal or near the largest double.
std::vector<double> otherExponents()
{
    // The last three give powers that differ from 1 by less than half the spacing of doubles
    // there, so they round to 1. For 2^-54 the power is about 1 - 0.57 * 2^-54, and the midpoint
    // below 1 is at 1 - 2^-54.
    std::vector<double> exponents = {0.0, -0.0, 1.0, 2.0, 3.0, 0.5, -1.0, 1e-300, 5e-324,
                                     0x1p-54, 0x1.6p-54, -0x1p-53};
    for (int whole = 4; whole <= 1300; whole += 7)
        exponents.push_back(whole);
    std::mt19937_64 random(7);
    auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    for (int i = 0; i < 20000; ++i) {
        // The base is about 2^-0.826. So exponents 1230 to 1310 give powers from about 2^-1016
        // down to 2^-1082, across the start of the subnormals at 2^-1022 and the underflow to 0,
        // and -1235 to -1242 give about 2^1020 to 2^1026, on both sides of the overflow at 2^1024.
        exponents.push_back(uniform(-1300.0, 1310.0));
        exponents.push_back(uniform(1230.0, 1310.0));   // subnormal powers and underflow
        exponents.push_back(uniform(-1242.0, -1235.0)); // near overflow
        // Spreads small positive exponents evenly over the binades, from about 2^-80 to just under
        // 2.
        exponents.push_back(std::ldexp(uniform(1.0, 2.0), static_cast<int>(uniform(-80, 0))));
    }
    return exponents;
}

TEST(SplitBasePower, BothWaysAgreeWithMpfrEverywhere)
{
    Reference reference;
    int fastMismatches = 0, exactMismatches = 0, combinedMismatches = 0;
    for (double exponent : otherExponents()) {
        const double expected = reference.power(exponent);
        double fast;
        // The estimates are tried only for exponents that outsideRange leaves to them. An estimate
        // that roundEstimate declines is no failure, as the next way then decides; only a decided
        // value that is wrong counts.
        if (!outsideRange(exponent, fast)) {
            if (roundEstimate(quickEstimate(exponent), kQuickMargin, fast) && fast != expected &&
                ++fastMismatches <= 10)
                ADD_FAILURE() << "quick estimate at " << std::hexfloat << exponent << ": " << fast;
            if (roundEstimate(accurateEstimate(exponent), kAccurateMargin, fast) &&
                fast != expected && ++fastMismatches <= 10)
                ADD_FAILURE() << "accurate estimate at " << std::hexfloat << exponent << ": " << fast;
        }
        // The exact way gets every exponent, including those outside the estimates' range.
        const double exact = exactPower(exponent);
        // The increment runs only for a mismatch, so the count is complete although only the first
        // ten are printed.
        if (exact != expected && ++exactMismatches <= 10)
            ADD_FAILURE() << "exact way at " << std::hexfloat << exponent << ": " << exact
                          << ", correctly rounded " << expected;
        if (splitBasePower(exponent) != expected)
            ++combinedMismatches;
    }
    EXPECT_EQ(fastMismatches, 0);
    EXPECT_EQ(exactMismatches, 0);
    EXPECT_EQ(combinedMismatches, 0);

    // The exact way alone, on every 64th rate exponent.
    const std::vector<float>& all = rates();
    std::atomic<int> rateMismatches{0};
    // The index counts steps of 64: 3,000,000 rates make 46,875 cases, and 64 * i stays inside the
    // list.
    inParallel(all.size() / 64, [&](std::size_t first, std::size_t end) {
        Reference local;
        for (std::size_t i = first; i < end; ++i) {
            const RateCase c = rateCase(all[64 * i]);
            for (int split = 0; split < 3; ++split)
                if (exactPower(c.exponent[split]) != local.power(c.exponent[split]))
                    ++rateMismatches;
        }
    });
    EXPECT_EQ(rateMismatches.load(), 0);
}

TEST(SplitBasePower, SpecialExponents)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(splitBasePower(0.0), 1.0);
    EXPECT_EQ(splitBasePower(-0.0), 1.0);
    EXPECT_EQ(splitBasePower(1.0), kSplitBase);
    // The base lies between 0 and 1, so the power falls to 0 as the exponent grows and overflows
    // as it goes far below zero.
    EXPECT_EQ(splitBasePower(kInf), 0.0);
    EXPECT_EQ(splitBasePower(-kInf), kInf);
    EXPECT_EQ(splitBasePower(1e300), 0.0);
    EXPECT_EQ(splitBasePower(-1e300), kInf);
    EXPECT_TRUE(std::isnan(splitBasePower(std::numeric_limits<double>::quiet_NaN())));
    // 2^-1074.1 rounds to the smallest subnormal, 2^-1075.8 to 0.
    EXPECT_EQ(splitBasePower(1300.0), 0x1p-1074);
    EXPECT_EQ(splitBasePower(1302.0), 0.0);
    // About 2^1022.9, which still fits below 2^1024; the next one, above 2^1025, does not.
    EXPECT_TRUE(std::isfinite(splitBasePower(-1238.0)));
    EXPECT_EQ(splitBasePower(-1241.0), kInf);
}

// Both estimates, measured against a 256-bit power: well inside the bounds their rounding
// tests assume, on every 64th rate exponent and every 4th of the others above.
TEST(SplitBasePower, EstimatesAreWithinTheirBounds)
{
    useDoubleRange();
    mpfr_t base, exponent, power, estimate;
    mpfr_inits2(256, base, exponent, power, estimate, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(base, kSplitBase, MPFR_RNDN);
    double worstQuick = 0.0, worstAccurate = 0.0;
    // An estimate stands for (high + low) * 2^scale. It is rebuilt at 256 bits, so that this
    // arithmetic adds next to nothing to the error measured. It compares with the shared power,
    // which measure must have set for the same exponent first.
    auto relativeError = [&](const Estimate& e) {
        mpfr_set_d(estimate, e.high, MPFR_RNDN);
        mpfr_add_d(estimate, estimate, e.low, MPFR_RNDN);
        mpfr_mul_2si(estimate, estimate, e.scale, MPFR_RNDN);
        mpfr_sub(estimate, estimate, power, MPFR_RNDN);
        mpfr_div(estimate, estimate, power, MPFR_RNDN);
        return std::fabs(mpfr_get_d(estimate, MPFR_RNDN));
    };
    auto measure = [&](double y) {
        // Keeps |y| below about 1234, as log2 of the base is near -0.826. Written as a negation so
        // that a NaN would be skipped too.
        if (!(std::fabs(y * kLog2Base[0]) < 1020.0))  // the estimate's scale stays normal here
            return;
        mpfr_set_d(exponent, y, MPFR_RNDN);
        mpfr_pow(power, base, exponent, MPFR_RNDN);
        worstQuick = std::max(worstQuick, relativeError(quickEstimate(y)));
        worstAccurate = std::max(worstAccurate, relativeError(accurateEstimate(y)));
    };
    const std::vector<float>& all = rates();
    for (std::size_t i = 0; i < all.size(); i += 64) {
        const RateCase c = rateCase(all[i]);
        for (double y : c.exponent)
            measure(y);
    }
    const std::vector<double> others = otherExponents();
    for (std::size_t i = 0; i < others.size(); i += 4)
        measure(others[i]);
    mpfr_clears(base, exponent, power, estimate, static_cast<mpfr_ptr>(nullptr));
    std::printf("largest relative error: quick estimate 2^%.1f (bound 2^%.0f), accurate "
                "estimate 2^%.1f (bound 2^%.0f)\n",
                std::log2(worstQuick), std::log2(kQuickError), std::log2(worstAccurate),
                std::log2(kAccurateError));
    // Stricter than the bounds themselves: the quick estimate may use up half of its bound and the
    // accurate one a thirty-second, so a loss of accuracy shows here before the bounds are
    // reached.
    EXPECT_LT(worstQuick, kQuickError / 2);
    EXPECT_LT(worstAccurate, kAccurateError / 32);
}

// Each constant is what its comment says, from MPFR at 400 bits.
class WideValue {
public:
    WideValue() { mpfr_init2(value_, kWideBits); }
    ~WideValue() { mpfr_clear(value_); }
    WideValue(const WideValue&) = delete;
    WideValue& operator=(const WideValue&) = delete;
    mpfr_ptr get() { return value_; }

    // The next double of the greedy expansion: the nearest, which is then taken away.
    double takeNearest()
    {
        // The nearest double may lie above the value. The remainder is then negative, and so is
        // the next part.
        const double part = mpfr_get_d(value_, MPFR_RNDN);
        mpfr_sub_d(value_, value_, part, MPFR_RNDN);
        return part;
    }
    // The next 32 bits of a fraction in [0, 1), truncated.
    std::uint32_t takeLimb()
    {
        mpfr_mul_2ui(value_, value_, 32, MPFR_RNDN);
        // Has to truncate: rounding up would give a limb one too large and leave a negative
        // remainder. For 0.75 the limb is 0xC0000000 and nothing remains.
        const auto limb = static_cast<std::uint32_t>(mpfr_get_ui(value_, MPFR_RNDZ));
        mpfr_sub_ui(value_, value_, limb, MPFR_RNDN);
        return limb;
    }

private:
    mpfr_t value_;
};

void expectFixed(const Fixed& fixed, WideValue& value)
{
    // Limbs are stored from the least significant up, with the whole part at index kFractionLimbs.
    // It must be 0, as these constants are below 1. takeLimb gives the highest bits first, so the
    // loop runs downwards.
    EXPECT_EQ(fixed.limb[kFractionLimbs], 0u);
    for (int i = kFractionLimbs - 1; i >= 0; --i)
        EXPECT_EQ(fixed.limb[i], value.takeLimb()) << "limb " << i;
}

TEST(SplitBasePower, Constants)
{
    useDoubleRange();
    {
        WideValue log2Base;
        mpfr_set_d(log2Base.get(), kSplitBase, MPFR_RNDN);
        mpfr_log2(log2Base.get(), log2Base.get(), MPFR_RNDN);
        for (double part : kLog2Base)
            EXPECT_EQ(part, log2Base.takeNearest());
        // Computed afresh, as the loop above has used the value up. The logarithm is negative and
        // the fixed-point form holds its magnitude, hence the change of sign.
        mpfr_set_d(log2Base.get(), kSplitBase, MPFR_RNDN);
        mpfr_log2(log2Base.get(), log2Base.get(), MPFR_RNDN);
        mpfr_neg(log2Base.get(), log2Base.get(), MPFR_RNDN);
        expectFixed(kMinusLog2BaseFixed, log2Base);
    }
    {
        WideValue ln2;
        mpfr_const_log2(ln2.get(), MPFR_RNDN);
        EXPECT_EQ(kLn2.high, ln2.takeNearest());
        EXPECT_EQ(kLn2.low, ln2.takeNearest());
        mpfr_const_log2(ln2.get(), MPFR_RNDN);
        expectFixed(kLn2Fixed, ln2);
    }
    for (int j = 0; j < kTableSize; ++j) {
        WideValue entry;
        // Sets j / 64, so entry j is 2^(j/64) as the sum of two doubles; entry 32, for instance,
        // is the square root of 2.
        mpfr_set_si_2exp(entry.get(), j, -6, MPFR_RNDN);
        mpfr_exp2(entry.get(), entry.get(), MPFR_RNDN);
        EXPECT_EQ(kExp2Table[j].high, entry.takeNearest()) << j;
        EXPECT_EQ(kExp2Table[j].low, entry.takeNearest()) << j;
    }
    for (unsigned n = 2; n <= 7; ++n) {
        const double coefficients[] = {kExp2Coefficient2, kExp2Coefficient3, kExp2Coefficient4,
                                       kExp2Coefficient5, kExp2Coefficient6, kExp2Coefficient7};
        WideValue ln2Power;
        mpfr_const_log2(ln2Power.get(), MPFR_RNDN);
        mpfr_pow_ui(ln2Power.get(), ln2Power.get(), n, MPFR_RNDN);
        // Dividing by 2 up to n makes this ln(2)^n / n!, the Taylor coefficient of 2^x. For n = 3
        // that is ln(2)^3 / 6.
        for (unsigned k = 2; k <= n; ++k)
            mpfr_div_ui(ln2Power.get(), ln2Power.get(), k, MPFR_RNDN);
        EXPECT_EQ(coefficients[n - 2], ln2Power.takeNearest()) << n;
    }
    const DoubleDouble doubleDoubles[] = {kInverseFactorial3, kInverseFactorial4, kInverseFactorial5};
    const double doubles[] = {kInverseFactorial6, kInverseFactorial7, kInverseFactorial8,
                              kInverseFactorial9, kInverseFactorial10};
    for (unsigned n = 3; n <= 10; ++n) {
        WideValue inverse;
        mpfr_set_ui(inverse.get(), 1, MPFR_RNDN);
        for (unsigned k = 2; k <= n; ++k)
            mpfr_div_ui(inverse.get(), inverse.get(), k, MPFR_RNDN);
        // The terms for 3 to 5 are kept as two doubles, those for 6 to 10 as one, hence the two
        // arrays and their different offsets.
        if (n <= 5) {
            EXPECT_EQ(doubleDoubles[n - 3].high, inverse.takeNearest()) << n;
            EXPECT_EQ(doubleDoubles[n - 3].low, inverse.takeNearest()) << n;
        } else {
            EXPECT_EQ(doubles[n - 6], inverse.takeNearest()) << n;
        }
    }
}

// The exact way's final rounding test: a sum just off a rounding boundary is decided, one
// within its tolerance is not (and then falls back on its own rounding).
TEST(SplitBasePower, ExactRoundingSeesBoundaries)
{
    // A result in [1, 2) keeps 52 bits after the point, so the shift is the number of fraction
    // bits below them.
    const int shift = 32 * kFractionLimbs - 52;  // a normal result's grid
    Fixed boundary{};
    boundary.limb[kFractionLimbs] = 1;
    boundary.limb[(shift - 1) / 32] = 1u << ((shift - 1) % 32);  // 1 + 2^-53, a midpoint
    // Three tolerances away, moving by one more either way leaves the sum two to four tolerances
    // from the midpoint, on the same side, so both roundings agree.
    for (std::int32_t offset : {-3 * kExactTolerance, 3 * kExactTolerance}) {
        const Fixed near = addUnits(boundary, offset);
        EXPECT_EQ(roundedAt(addUnits(near, kExactTolerance), shift),
                  roundedAt(addUnits(near, -kExactTolerance), shift));
    }
    // Half a tolerance above the midpoint, the two moves end at +1.5 and -0.5 tolerances, on
    // opposite sides, so the roundings differ.
    const Fixed inside = addUnits(boundary, kExactTolerance / 2);
    EXPECT_NE(roundedAt(addUnits(inside, kExactTolerance), shift),
              roundedAt(addUnits(inside, -kExactTolerance), shift));
    // In units of 2^-52, 1.0 is 2^52. The smallest step below the midpoint rounds down to it, the
    // smallest step above rounds up to the next value.
    EXPECT_EQ(roundedAt(addUnits(boundary, -1), shift), std::uint64_t{1} << 52);
    EXPECT_EQ(roundedAt(addUnits(boundary, 1), shift), (std::uint64_t{1} << 52) + 1);
}

#if defined(__i386__) || defined(__x86_64__)
std::uint16_t x87ControlWord()
{
    std::uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

// Takes effect for the calling thread and lasts until the word is loaded again, so the caller must
// restore the saved one.
void setX87ControlWord(std::uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

// Hosts may leave the x87 unit at 24-bit precision or another rounding; nothing here uses it.
TEST(SplitBasePower, IgnoresTheX87ControlWord)
{
    std::vector<double> exponents = otherExponents();
    for (std::size_t i = 0; i < rates().size(); i += 97) {
        const RateCase c = rateCase(rates()[i]);
        exponents.insert(exponents.end(), c.exponent, c.exponent + 3);
    }
    // The expected values are computed before the control word is touched.
    std::vector<double> expected, exact;
    for (std::size_t i = 0; i < exponents.size(); ++i) {
        expected.push_back(splitBasePower(exponents[i]));
        // The exact way is run for one exponent in 16. The zeros only keep the indices aligned and
        // are not compared below.
        exact.push_back(i % 16 ? 0.0 : exactPower(exponents[i]));
    }
    const std::uint16_t saved = x87ControlWord();
    constexpr std::uint16_t kPrecisionBits = 0x0300, kRoundingBits = 0x0c00;
    const std::uint16_t settings[] = {
        0x0000,                   // 24-bit precision, to nearest
        0x0200 | 0x0800,          // 53-bit precision, upward
        0x0300 | 0x0c00,          // 64-bit precision, toward zero
        0x0000 | 0x0400,          // 24-bit precision, downward
    };
    for (std::uint16_t setting : settings) {
        // Replaces the precision and rounding fields and keeps the other bits, such as the
        // exception masks, as they were.
        setX87ControlWord(static_cast<std::uint16_t>((saved & ~(kPrecisionBits | kRoundingBits)) | setting));
        int differences = 0;
        for (std::size_t i = 0; i < exponents.size(); ++i)
            if (splitBasePower(exponents[i]) != expected[i] ||
                (i % 16 == 0 && exactPower(exponents[i]) != exact[i]))
                ++differences;
        // Restored before the check, so that GoogleTest's own code runs under the usual setting;
        // the loop above only counts for the same reason.
        setX87ControlWord(saved);
        EXPECT_EQ(differences, 0) << "x87 control bits " << std::hex << setting;
    }
}
#endif

}  // namespace
