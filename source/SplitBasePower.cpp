// 0.564 to a power, correctly rounded, in three tries: a quick double-double estimate good
// to 2^-63, which decides all but about one exponent in 256; an accurate one good to 2^-90;
// and, when a rounding boundary lies within that too, an exact evaluation in 256-bit fixed
// point. Each estimate answers only when no boundary lies within its proven error bound.
// Everything here is plain double and 32-bit integer arithmetic under round-to-nearest: no
// x87 instruction, no 64-bit integer conversion (which i386 does on the x87 unit), no fused
// multiply-add and no library function.
#include "SplitBasePower.h"

#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// ---------------------------------------------------------------------------------------
// Shared pieces

// log2(kSplitBase) as three doubles, each the nearest to what the ones before leave, and
// -log2(kSplitBase) in 256 fraction bits, truncated, least significant limb first. The MPFR
// test checks both against kSplitBase.
constexpr double kLog2Base[3] = {-0x1.a70800bde5e73p-1, 0x1.aab6f71d257dcp-57,
                                 -0x1.f541edfcb1ecp-112};

// Where the power's binary logarithm lies below -1080 it rounds to 0, above 1030 to
// infinity; in between the exponent's magnitude stays below 1308, and the fixed-point way
// relies on its staying below 2^11.
constexpr double kZeroBelow = -1080.0;
constexpr double kInfinityAbove = 1030.0;

bool outsideRange(double exponent, double& result)
{
    if (exponent != exponent) {
        result = exponent;
        return true;
    }
    const double log2Estimate = exponent * kLog2Base[0];
    if (log2Estimate < kZeroBelow) {
        result = 0.0;
        return true;
    }
    if (log2Estimate > kInfinityAbove) {
        result = std::numeric_limits<double>::infinity();
        return true;
    }
    return false;
}

// 2^e for -1022 <= e <= 1023, from its bits.
double powerOfTwo(int e)
{
    const std::uint64_t bits = static_cast<std::uint64_t>(e + 1023) << 52;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// v * 2^e where the product is representable (a rounded result on its grid), e >= -1074.
double timesPowerOfTwo(double v, int e)
{
    constexpr int kStep = 1000;
    if (e < -kStep)
        return v * powerOfTwo(e + kStep) * powerOfTwo(-kStep);
    return v * powerOfTwo(e);
}

// The exponent of the smallest step of the double grid around 2^binade: 52 bits below it,
// but never below the smallest subnormal.
int gridExponent(int binade)
{
    constexpr int kSmallestStep = -1074;
    return binade - 52 > kSmallestStep ? binade - 52 : kSmallestStep;
}

// ---------------------------------------------------------------------------------------
// The estimates: double-double arithmetic, exact under round-to-nearest without fused
// multiply-add.

struct DoubleDouble {
    double high;
    double low;
};

DoubleDouble twoSum(double a, double b)
{
    const double sum = a + b;
    const double bPart = sum - a;
    return {sum, (a - (sum - bPart)) + (b - bPart)};
}

// Requires |a| >= |b| (or a == 0).
DoubleDouble fastTwoSum(double a, double b)
{
    const double sum = a + b;
    return {sum, b - (sum - a)};
}

// Veltkamp's split into two 26-bit halves, so that their products are exact.
void split(double a, double& high, double& low)
{
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const double scaled = kSplitter * a;
    high = scaled - (scaled - a);
    low = a - high;
}

// Dekker's exact product.
DoubleDouble twoProduct(double a, double b)
{
    const double product = a * b;
    double aHigh, aLow, bHigh, bLow;
    split(a, aHigh, aLow);
    split(b, bHigh, bLow);
    return {product, ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow};
}

DoubleDouble multiply(DoubleDouble a, DoubleDouble b)
{
    const DoubleDouble product = twoProduct(a.high, b.high);
    return fastTwoSum(product.high, product.low + (a.high * b.low + a.low * b.high));
}

DoubleDouble add(DoubleDouble a, DoubleDouble b)
{
    const DoubleDouble sum = twoSum(a.high, b.high);
    return fastTwoSum(sum.high, sum.low + (a.low + b.low));
}

// The nearest integer, for |v| < 2^51.
double nearestInteger(double v)
{
    constexpr double kShift = 0x1.8p52;
    return (v + kShift) - kShift;
}

constexpr DoubleDouble kLn2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};

// 2^(j/64), j = 0..63, as the nearest double and the nearest double to the rest.
constexpr int kTableSize = 64;
constexpr DoubleDouble kExp2Table[kTableSize] = {
    {0x1p+0, 0x0p+0},
    {0x1.02c9a3e778061p+0, -0x1.19083535b085dp-56},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},
    {0x1.0874518759bc8p+0, 0x1.186be4bb284ffp-57},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
    {0x1.0e3ec32d3d1a2p+0, 0x1.03a1727c57b53p-59},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},
    {0x1.1429aaea92dep+0, -0x1.32fbf9af1369ep-54},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
    {0x1.1a35beb6fcb75p+0, 0x1.e5b4c7b4968e4p-55},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},
    {0x1.2063b88628cd6p+0, 0x1.dc775814a8495p-55},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
    {0x1.26b4565e27cddp+0, 0x1.2bd339940e9d9p-55},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},
    {0x1.2d285a6e4030bp+0, 0x1.0024754db41d5p-54},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
    {0x1.33c08b26416ffp+0, 0x1.32721843659a6p-54},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},
    {0x1.3a7db34e59ff7p+0, -0x1.5e436d661f5e3p-56},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
    {0x1.4160a21f72e2ap+0, -0x1.ef3691c309278p-58},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80dp-59},
    {0x1.486a2b5c13cdp+0, 0x1.3c1a3b69062fp-56},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
    {0x1.4f9b2769d2ca7p+0, -0x1.4b309d25957e3p-54},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},
    {0x1.56f4736b527dap+0, 0x1.9bb2c011d93adp-54},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
    {0x1.5e76f15ad2148p+0, 0x1.ba6f93080e65ep-54},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},
    {0x1.6623882552225p+0, -0x1.bb60987591c34p-54},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
    {0x1.6dfb23c651a2fp+0, -0x1.bbe3a683c88abp-57},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},
    {0x1.75feb564267c9p+0, -0x1.0245957316dd3p-54},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
    {0x1.7e2f336cf4e62p+0, 0x1.05d02ba15797ep-56},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},
    {0x1.868d99b4492edp+0, -0x1.fc6f89bd4f6bap-54},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
    {0x1.8f1ae99157736p+0, 0x1.5cc13a2e3976cp-55},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},
    {0x1.97d829fde4e5p+0, -0x1.d185b7c1b85d1p-54},
    {0x1.9c49182a3f09p+0, 0x1.c7c46b071f2bep-56},
    {0x1.a0c667b5de565p+0, -0x1.359495d1cd533p-54},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},
    {0x1.a9e6b5579fdbfp+0, 0x1.0fac90ef7fd31p-54},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
    {0x1.b33a2b84f15fbp+0, -0x1.2805e3084d708p-57},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},
    {0x1.bcc1e904bc1d2p+0, 0x1.23dd07a2d9e84p-55},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
    {0x1.c67f12e57d14bp+0, 0x1.2884dff483cadp-54},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},
    {0x1.d072d4a07897cp+0, -0x1.cbc3743797a9cp-54},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
    {0x1.da9e603db3285p+0, 0x1.c2300696db532p-54},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},
    {0x1.e502ee78b3ff6p+0, 0x1.39e8980a9cc8fp-55},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
    {0x1.efa1bee615a27p+0, 0x1.dc7f486a4b6bp-54},
    {0x1.f50765b6e454p+0, 0x1.9d3e12dd8a18bp-54},
    {0x1.fa7c1819e90d8p+0, 0x1.74853f3a5931ep-55},
};

// Taylor coefficients of e^x: 1/3! to 1/5! in double-double, 1/6! to 1/10! in double.
constexpr DoubleDouble kInverseFactorial3 = {0x1.5555555555555p-3, 0x1.5555555555555p-57};
constexpr DoubleDouble kInverseFactorial4 = {0x1.5555555555555p-5, 0x1.5555555555555p-59};
constexpr DoubleDouble kInverseFactorial5 = {0x1.1111111111111p-7, 0x1.1111111111111p-63};
constexpr double kInverseFactorial6 = 0x1.6c16c16c16c17p-10;
constexpr double kInverseFactorial7 = 0x1.a01a01a01a01ap-13;
constexpr double kInverseFactorial8 = 0x1.a01a01a01a01ap-16;
constexpr double kInverseFactorial9 = 0x1.71de3a556c734p-19;
constexpr double kInverseFactorial10 = 0x1.27e4fb7789f5cp-22;

// e^x for |x| <= ln2/128 (a little more is fine): the terms up to x^5 in double-double, the
// rest, below 2^-54, in double; the series stops below 2^-107.
DoubleDouble exponentialNearZero(DoubleDouble x)
{
    const double h = x.high;
    const double tail =
        kInverseFactorial6 +
        h * (kInverseFactorial7 + h * (kInverseFactorial8 + h * (kInverseFactorial9 + h * kInverseFactorial10)));
    DoubleDouble sum = add(kInverseFactorial5, multiply(x, {tail, 0.0}));
    sum = add(kInverseFactorial4, multiply(x, sum));
    sum = add(kInverseFactorial3, multiply(x, sum));
    sum = add({0.5, 0.0}, multiply(x, sum));
    sum = add({1.0, 0.0}, multiply(x, sum));
    return add({1.0, 0.0}, multiply(x, sum));
}

// A double-double estimate of the power: (high + low) * 2^scale.
struct Estimate {
    double high;
    double low;
    int scale;
};

// Rounds the estimate to the nearest double, unless a rounding boundary lies within margin
// (in units of the result's last place) of it.
bool roundEstimate(const Estimate& estimate, double margin, double& result)
{
    // The binade of high + low (high lies in [0.99, 2.02)); a power of two with a negative
    // low part belongs to the binade below.
    int binade = estimate.high >= 2.0 ? 1 : estimate.high >= 1.0 ? 0 : -1;
    if ((estimate.high == 1.0 || estimate.high == 2.0) && estimate.low < 0.0)
        --binade;
    const int grid = gridExponent(estimate.scale + binade);
    // In units of the grid the value is at most 2^53 (from -7 to 53 binades up: exact).
    const double toGrid = powerOfTwo(estimate.scale - grid);
    const double high = estimate.high * toGrid;
    const double low = estimate.low * toGrid;
    constexpr double kWhole = 0x1p52;  // at and above it every double is an integer
    const double whole = high >= kWhole ? high : (high + kWhole) - kWhole;
    // The part beyond the whole number nearest high: below 2^52 (subnormal results) high
    // may end in a half that its low part carries past the next boundary.
    const double rest = (high - whole) + low;  // exact but for 2^-54 below 2^52
    if (!(std::fabs(std::fabs(rest) - 0.5) > margin))
        return false;
    const double nearest = rest > 0.5 ? whole + 1.0 : rest < -0.5 ? whole - 1.0 : whole;
    result = timesPowerOfTwo(nearest, grid);
    return true;
}

// ---------------------------------------------------------------------------------------
// Exact way: fixed point in 32-bit limbs, least significant first; limb 8 holds the whole
// part and limbs 0 to 7 the 256 fraction bits. Every step truncates, and the error bound
// below counts each truncation.

constexpr int kFractionLimbs = 8;
constexpr int kLimbs = kFractionLimbs + 1;

struct Fixed {
    std::uint32_t limb[kLimbs];
};

constexpr Fixed kMinusLog2BaseFixed = {{0x0a154ce5u, 0x4135df36u, 0xffda665fu, 0xedfcb1ebu,
                                        0x4121f541u, 0xa484716du, 0xf2f3972au, 0xd384005eu, 0}};
constexpr Fixed kLn2Fixed = {{0x8baafa2bu, 0x8a0d175bu, 0x7298b62du, 0x40f34326u, 0x03f2f6afu,
                              0xc9e3b398u, 0xd1cf79abu, 0xb17217f7u, 0}};

std::uint32_t low32(std::uint64_t v) { return static_cast<std::uint32_t>(v); }
std::uint32_t high32(std::uint64_t v) { return static_cast<std::uint32_t>(v >> 32); }

// The product of two fractions (whole parts 0), truncated to 256 bits.
Fixed multiplyFractions(const Fixed& a, const Fixed& b)
{
    std::uint32_t product[2 * kFractionLimbs] = {};
    for (int i = 0; i < kFractionLimbs; ++i) {
        std::uint32_t carry = 0;
        for (int j = 0; j < kFractionLimbs; ++j) {
            const std::uint64_t t =
                static_cast<std::uint64_t>(a.limb[i]) * b.limb[j] + product[i + j] + carry;
            product[i + j] = low32(t);
            carry = high32(t);
        }
        product[i + kFractionLimbs] = carry;
    }
    Fixed result{};
    for (int i = 0; i < kFractionLimbs; ++i)
        result.limb[i] = product[i + kFractionLimbs];
    return result;
}

// Truncated division by a small whole number, in 16-bit steps so that every division is a
// 32-bit one (i386 has no 64-bit division instruction and would call a helper).
Fixed divideSmall(Fixed a, std::uint32_t divisor)
{
    std::uint32_t remainder = 0;
    for (int i = kLimbs - 1; i >= 0; --i) {
        const std::uint32_t upper = (remainder << 16) | (a.limb[i] >> 16);
        remainder = upper % divisor;
        const std::uint32_t lower = (remainder << 16) | (a.limb[i] & 0xffffu);
        remainder = lower % divisor;
        a.limb[i] = ((upper / divisor) << 16) | (lower / divisor);
    }
    return a;
}

Fixed addFixed(const Fixed& a, const Fixed& b)
{
    Fixed sum{};
    std::uint32_t carry = 0;
    for (int i = 0; i < kLimbs; ++i) {
        const std::uint64_t t = static_cast<std::uint64_t>(a.limb[i]) + b.limb[i] + carry;
        sum.limb[i] = low32(t);
        carry = high32(t);
    }
    return sum;
}

bool isZero(const Fixed& a)
{
    for (std::uint32_t limb : a.limb)
        if (limb != 0)
            return false;
    return true;
}

// Adds (or, with a negative amount, subtracts) a small amount of units of the last place;
// the value must stay non-negative.
Fixed addUnits(Fixed a, std::int32_t units)
{
    Fixed amount{};
    if (units >= 0) {
        amount.limb[0] = static_cast<std::uint32_t>(units);
    } else {
        // Two's complement of the amount across all limbs.
        for (std::uint32_t& limb : amount.limb)
            limb = 0xffffffffu;
        amount.limb[0] = static_cast<std::uint32_t>(units);
    }
    return addFixed(a, amount);
}

// Bits [shift, shift + 64) of a, for 0 <= shift < 32 * kLimbs.
std::uint64_t bitsFrom(const Fixed& a, int shift)
{
    std::uint64_t value = 0;
    for (int bit = 0; bit < 64; bit += 32) {
        const int from = shift + bit;
        const int word = from / 32;
        const int offset = from % 32;
        std::uint64_t piece = word < kLimbs ? a.limb[word] >> offset : 0;
        if (offset != 0 && word + 1 < kLimbs)
            piece |= static_cast<std::uint64_t>(a.limb[word + 1]) << (32 - offset);
        value |= (piece & 0xffffffffu) << bit;
    }
    return value;
}

// a rounded to the nearest multiple of 2^shift (ties up), in units of 2^shift.
std::uint64_t roundedAt(const Fixed& a, int shift)
{
    Fixed half{};
    half.limb[(shift - 1) / 32] = 1u << ((shift - 1) % 32);
    return bitsFrom(addFixed(a, half), shift);
}

// A whole number below 2^54 as a double, through 32-bit conversions only.
double wholeToDouble(std::uint64_t v)
{
    const auto upper = static_cast<std::int32_t>(v >> 32);
    const auto middle = static_cast<std::int32_t>((v >> 16) & 0xffffu);
    const auto lower = static_cast<std::int32_t>(v & 0xffffu);
    return (static_cast<double>(upper) * 0x1p32 + static_cast<double>(middle) * 0x1p16) +
           static_cast<double>(lower);
}

// Error bound of the sum below, in units of 2^-256: the exponent (below 2^11 in magnitude)
// times the truncated logarithm, and the shift, miss less than 2^11 + 1 units of the power
// of two's exponent; times ln 2, plus the truncated ln 2 and the product's truncation, less
// than 1437 units of x; e^x < 2 doubles that, 2874. Each series term is truncated twice
// (product and division), and the error it carries shrinks by x/n <= 0.35, so every term
// is within 3.1 units: 60 terms, 186 units; the tail after the last nonzero term, 5. In all
// below 3100; the test allows 2^16.
constexpr std::int32_t kExactTolerance = 1 << 16;
constexpr std::uint32_t kSeriesTerms = 60;

// The two estimates start alike: t = exponent * log2(kSplitBase) = whole/64 + r with
// |r| <= 1/128 (a little more from rounding), and the power is 2^(whole/64) * 2^r, the first
// factor from the table.
struct Reduced {
    DoubleDouble r;
    int index;  // into kExp2Table
    int scale;  // the power of two
};

Reduced reduced(double sixtyFourths, DoubleDouble r)
{
    const int whole = static_cast<int>(sixtyFourths);
    const int index = whole & (kTableSize - 1);
    return {r, index, (whole - index) / kTableSize};
}

// ln(2)^n / n!, the Taylor coefficients of 2^r, n = 2 to 7.
constexpr double kExp2Coefficient2 = 0x1.ebfbdff82c58fp-3;
constexpr double kExp2Coefficient3 = 0x1.c6b08d704a0cp-5;
constexpr double kExp2Coefficient4 = 0x1.3b2ab6fba4e77p-7;
constexpr double kExp2Coefficient5 = 0x1.5d87fe78a6731p-10;
constexpr double kExp2Coefficient6 = 0x1.430912f86c787p-13;
constexpr double kExp2Coefficient7 = 0x1.ffcbfc588b0c7p-17;

// The quick estimate, about four times cheaper than the accurate one. Error budget,
// absolute on a value in [0.99, 2), for |exponent| < 1308:
// - t from one exact product and two rounded ones: r within 2^-94;
// - 2^r - 1 = r ln 2 (double-double, within 2^-94) + r^2 q(r) in double: q within 2^-54,
//   r^2 within 2^-66 (the low part of r left out) and 2^-52 relatively, the product within
//   2^-53 relatively, the series cut after r^7 (2^-75): 2^-66 in all;
// - the product with the table entry and the sums: four roundings of values below 2^-15,
//   2^-67.
// Below 2^-65; kQuickError allows 2^-63, and the MPFR test measures the estimate.
constexpr double kQuickError = 0x1p-63;
Estimate quickEstimate(double exponent)
{
    const DoubleDouble p = twoProduct(exponent, kLog2Base[0]);
    const double sixtyFourths = nearestInteger(p.high * kTableSize);
    const double head = p.high - sixtyFourths / kTableSize;  // exact
    const Reduced t = reduced(sixtyFourths, twoSum(head, p.low + exponent * kLog2Base[1]));
    const double h = t.r.high;
    const double q =
        kExp2Coefficient2 +
        h * (kExp2Coefficient3 +
             h * (kExp2Coefficient4 +
                  h * (kExp2Coefficient5 + h * (kExp2Coefficient6 + h * kExp2Coefficient7))));
    const DoubleDouble linear = twoProduct(kLn2.high, h);
    const double rest = (linear.low + (kLn2.high * t.r.low + kLn2.low * h)) + (h * h) * q;
    // entry * (1 + linear + rest)
    const DoubleDouble& entry = kExp2Table[t.index];
    const DoubleDouble product = twoProduct(entry.high, linear.high);
    const double low = entry.low + (product.low + (entry.high * rest + entry.low * linear.high));
    const DoubleDouble sum = twoSum(entry.high, product.high);
    const DoubleDouble power = fastTwoSum(sum.high, sum.low + low);
    return {power.high, power.low, t.scale};
}

// The accurate estimate. Error budget, relative to the power, for |exponent| < 1308:
// - t: the products by the logarithm's first two parts are exact; the third part's product
//   and the sums of the low parts lose below 2^-110; the three parts miss the logarithm by
//   less than 2^-160, 2^-149 times the exponent. r is within 2^-109.
// - x = r ln 2: ln 2 within 2^-107 relatively, the product within 2^-104: x within 2^-108.
// - e^x: the series stops below 2^-107, its double tail loses 2^-105 and each of the six
//   double-double steps below 2^-104: 2^-101.
// - the table entry (2^-106) and the last product (2^-104).
// Below 2^-100 in all; kAccurateError allows 2^-90, and the MPFR test measures the estimate.
constexpr double kAccurateError = 0x1p-90;
Estimate accurateEstimate(double exponent)
{
    const DoubleDouble p = twoProduct(exponent, kLog2Base[0]);
    const DoubleDouble q = twoProduct(exponent, kLog2Base[1]);
    const double sixtyFourths = nearestInteger(p.high * kTableSize);
    const double head = p.high - sixtyFourths / kTableSize;  // exact
    const DoubleDouble middle = twoSum(p.low, q.high);
    const DoubleDouble top = twoSum(head, middle.high);
    const Reduced t = reduced(
        sixtyFourths,
        twoSum(top.high, top.low + (middle.low + (q.low + exponent * kLog2Base[2]))));
    const DoubleDouble power =
        multiply(kExp2Table[t.index], exponentialNearZero(multiply(t.r, kLn2)));
    return {power.high, power.low, t.scale};
}

// An estimate within a relative error e is at most e * 2^53 units of the last place off,
// and the rounding test's own rest loses up to 2^-54 of a unit.
constexpr double marginFor(double relativeError) { return 2.0 * relativeError * 0x1p53 + 0x1p-53; }
constexpr double kQuickMargin = marginFor(kQuickError);
constexpr double kAccurateMargin = marginFor(kAccurateError);

double exactPower(double exponent)
{
    double result;
    if (outsideRange(exponent, result))
        return result;

    std::uint64_t bits;
    std::memcpy(&bits, &exponent, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int field = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (field != 0)
        mantissa |= std::uint64_t{1} << 52;
    if (mantissa == 0)
        return 1.0;
    const int shift = 1075 - (field != 0 ? field : 1);  // exponent = mantissa * 2^-shift

    // T = |exponent| * -log2(kSplitBase): the mantissa times the 256-bit logarithm, then
    // shifted into place (shift >= 42 here, so the whole part fits one limb).
    std::uint32_t product[kLimbs + 1] = {};
    const std::uint32_t m[2] = {low32(mantissa), high32(mantissa)};
    for (int i = 0; i < 2; ++i) {
        std::uint32_t carry = 0;
        for (int j = 0; j < kFractionLimbs; ++j) {
            const std::uint64_t t =
                static_cast<std::uint64_t>(m[i]) * kMinusLog2BaseFixed.limb[j] + product[i + j] + carry;
            product[i + j] = low32(t);
            carry = high32(t);
        }
        product[i + kFractionLimbs] = carry;
    }
    Fixed t{};
    for (int i = 0; i < kLimbs; ++i) {
        const int from = shift + 32 * i;
        const int word = from / 32;
        const int offset = from % 32;
        std::uint64_t piece = word <= kLimbs ? product[word] >> offset : 0;
        if (offset != 0 && word + 1 <= kLimbs)
            piece |= static_cast<std::uint64_t>(product[word + 1]) << (32 - offset);
        t.limb[i] = low32(piece);
    }

    // The base is below 1, so a positive exponent gives 2^-T: split it into 2^k * 2^r with
    // k whole and 0 <= r < 1.
    const auto wholeT = static_cast<int>(t.limb[kFractionLimbs]);
    t.limb[kFractionLimbs] = 0;
    int k = wholeT;
    if (!negative) {
        k = -wholeT;
        if (!isZero(t)) {
            --k;
            for (int i = 0; i < kFractionLimbs; ++i)
                t.limb[i] = ~t.limb[i];
            t = addUnits(t, 1);
        }
    }

    // 2^r = e^x, x = r ln 2 < 0.7, summed term by term.
    const Fixed x = multiplyFractions(t, kLn2Fixed);
    Fixed sum = x;
    sum.limb[kFractionLimbs] = 1;
    Fixed term = x;
    for (std::uint32_t n = 2; n <= kSeriesTerms && !isZero(term); ++n) {
        term = divideSmall(multiplyFractions(term, x), n);
        sum = addFixed(sum, term);
    }

    // The result is sum * 2^k, sum in [1, 2): round it at its grid step, both ends of the
    // error interval; they agree unless a rounding boundary lies within 2^-240 of it.
    const int grid = gridExponent(k);
    const int shiftToGrid = 32 * kFractionLimbs - (k - grid);
    const std::uint64_t above = roundedAt(addUnits(sum, kExactTolerance), shiftToGrid);
    const std::uint64_t below = roundedAt(addUnits(sum, -kExactTolerance), shiftToGrid);
    // The power is never exactly a boundary: kSplitBase is m / 2^53 with m odd and not a
    // square, so its power is irrational unless the exponent is whole, and m^n / 2^(53 n)
    // for n >= 2 has far more significant bits than a boundary's 54. For every exponent derived from a float sample
    // rate the accurate estimate decides already (the all-rates check shows it); for any
    // other within 2^-240 of a boundary, if one exists, the sum's own rounding is taken.
    const std::uint64_t nearest = above == below ? above : roundedAt(sum, shiftToGrid);
    return timesPowerOfTwo(wholeToDouble(nearest), grid);
}

}  // namespace

double splitBasePower(double exponent)
{
    double result;
    if (outsideRange(exponent, result) ||
        roundEstimate(quickEstimate(exponent), kQuickMargin, result) ||
        roundEstimate(accurateEstimate(exponent), kAccurateMargin, result))
        return result;
    return exactPower(exponent);
}
