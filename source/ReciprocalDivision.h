// Exact division by the curves' constants without a divide instruction: x / c as
// fma(x, hi, x * lo), where hi is 1/c rounded down and lo the double nearest 1/c - hi
// (the operation itself is in KernelAvx2Ops.h, for files built with FMA).
//
// Why it is exact. c is an integer that is not a power of two: c = o * 2^j with o odd, o >= 3.
// 1. x / c is never a midpoint between two doubles: a midpoint is M * 2^G with M odd and
//    2^53 < M < 2^54; x = X * 2^F with |X| < 2^53; X * 2^F = c * M * 2^G would need the odd
//    factor o * M >= 3 * 2^53 to divide X.
// 2. Its distance from every midpoint is at least 2^-54 / c relative: x / c - M * 2^G =
//    (X * 2^F - c * M * 2^G) / c, a nonzero integer multiple of 2^min(F, G) over c, and
//    2^F and 2^G are at least 2^-54 of |x| and of |x / c|.
// 3. hi + lo is within 2^-105 of 1/c relative, and x * lo is rounded within 2^-105 of x / c
//    relative, so x * hi + RN(x * lo), which the fma rounds once, lies within 2^-104 of x / c.
//    2^-104 is far below 2^-54 / c for c < 2^26 (the largest here is 39916800 < 2^25.3), so
//    it rounds to the same double as x / c.
// Limits: step 2 needs x / c normal and step 3 needs x * lo normal: every lo here is above
// 2^-80, so |x| >= 2^-900 suffices (kExactAbove). Zeros: lo > 0 because hi is rounded down,
// so x * lo has x's sign and fma(-0, hi, -0) = -0, as -0 / c is. Infinities and NaN pass
// through: inf * lo = inf, fma(inf, hi, inf) = inf, and a NaN stays a NaN. Nothing overflows,
// since hi and lo are below 1.
//
// In the curves. A band value v with |v| >= 2^-80 gives powers w^3..w^11 and u^2..u^5 of at
// least 2^-880 (or infinite, or NaN), all inside the limits. Below 2^-80 a quotient may be
// off, but it cannot matter: every quotient t then has |t| <= 3 |x| (x its dividend, a power
// of at least the third degree, and t = 0 when x = 0) and so |t| < 2^-150 of the leading term
// (w, or u * 0.5), far below half its unit in the last place, subnormal or not; each sum of
// the polynomial rounds back to the leading term whatever t is. So the curves give the same
// bits with these quotients as with true division for every input; a test checks that too.
#pragma once

struct ReciprocalPair {
    double divisor;
    double high;  // 1 / divisor rounded toward zero
    double low;   // the double nearest 1 / divisor - high, positive
};

// In the order of the curves, indexed by the kernels' quotient: the sine's five divisors,
// then the versine's four.
constexpr int kFirstVersineDivisor = 5;
constexpr ReciprocalPair kCurveReciprocals[9] = {
    {6.0, 0x1.5555555555555p-3, 0x1.5555555555555p-57},
    {120.0, 0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {5040.0, 0x1.a01a01a01a01ap-13, 0x1.a01a01a01a01ap-73},
    {362880.0, 0x1.71de3a556c733p-19, 0x1.1f5583911ca00p-72},
    {39916800.0, 0x1.ae64567f544e3p-26, 0x1.1fce8fc9706fcp-79},
    {24.0, 0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {720.0, 0x1.6c16c16c16c16p-10, 0x1.82d82d82d82d8p-63},
    {40320.0, 0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
    {3628800.0, 0x1.27e4fb7789f5cp-22, 0x1.cbbc05b4fa99ap-76},
};

// From this magnitude up (and for zeros, infinities and NaN) the quotient is x / c exactly.
constexpr double kExactAbove = 0x1p-900;
