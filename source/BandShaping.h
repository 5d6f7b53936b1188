// The curves that give each band its character, and the recombination of one stage.
// Fixed polynomials, evaluated term by term in this order; a library sine or cosine would
// give other values.
#pragma once

#include <algorithm>
#include <cmath>

#include "BandFilter.h"
#include "ReciprocalDivision.h"
#include "ScalarOps.h"

constexpr double kHalfPi = 1.5707963267948966;

namespace {  // internal linkage, as for every per-sample step (see SoftClipper.h)

// Sine-shaped saturation: close to sin(pi x / 2) inside +-1, flat (0.999999943741051) beyond.
// Written once over the operations: on one double for the reference (ScalarOps), on lanes
// for the kernels, where TrueDivision asks their quotients to divide for real (the kernels'
// tests compare both).
template <class Ops, bool TrueDivision = true>
[[gnu::always_inline]] inline typename Ops::V sineSaturate(typename Ops::V x)
{
    using V = typename Ops::V;
    const V halfPi = Ops::set1(kHalfPi);
    V w = Ops::mul(x, halfPi);
    w = Ops::min(halfPi, w);                // (k < w) ? k : w
    w = Ops::max(Ops::set1(-kHalfPi), w);  // (w < -k) ? -k : w
    const V w2 = Ops::mul(w, w);
    const V w3 = Ops::mul(w2, w);
    const V w5 = Ops::mul(w3, w2);
    const V w7 = Ops::mul(w5, w2);
    const V w9 = Ops::mul(w7, w2);
    const V w11 = Ops::mul(w9, w2);
    // ((((w - w3 / 6) + w5 / 120) - w7 / 5040) + w9 / 362880) - w11 / 39916800
    V r = Ops::sub(w, Ops::template quotient<TrueDivision, 0>(w3));
    r = Ops::add(r, Ops::template quotient<TrueDivision, 1>(w5));
    r = Ops::sub(r, Ops::template quotient<TrueDivision, 2>(w7));
    r = Ops::add(r, Ops::template quotient<TrueDivision, 3>(w9));
    return Ops::sub(r, Ops::template quotient<TrueDivision, 4>(w11));
}

inline double sineSaturate(double x) { return sineSaturate<ScalarOps>(x); }

// Signed one-minus-cosine expansion: about x|x|/2 near zero, so quiet content drops.
template <class Ops, bool TrueDivision = true>
[[gnu::always_inline]] inline typename Ops::V versineExpand(typename Ops::V x)
{
    using V = typename Ops::V;
    V c = Ops::min(Ops::set1(1.0), x);    // (1 < x) ? 1 : x
    c = Ops::max(Ops::set1(-1.0), c);     // (c < -1) ? -1 : c
    const V u = Ops::mul(c, x);
    const V u2 = Ops::mul(u, u);
    const V u3 = Ops::mul(u2, u);
    const V u4 = Ops::mul(u3, u);
    const V u5 = Ops::mul(u4, u);
    // (((u * 0.5 - u2 / 24) + u3 / 720) - u4 / 40320) + u5 / 3628800
    V p = Ops::sub(Ops::mul(u, Ops::set1(0.5)),
                   Ops::template quotient<TrueDivision, kFirstVersineDivisor + 0>(u2));
    p = Ops::add(p, Ops::template quotient<TrueDivision, kFirstVersineDivisor + 1>(u3));
    p = Ops::sub(p, Ops::template quotient<TrueDivision, kFirstVersineDivisor + 2>(u4));
    p = Ops::add(p, Ops::template quotient<TrueDivision, kFirstVersineDivisor + 3>(u5));
    return Ops::flipSignWhere(Ops::less(c, Ops::zero()), p);  // p * (c < 0 ? -1 : 1)
}

inline double versineExpand(double x) { return versineExpand<ScalarOps>(x); }

// A band's shaped value mixed with its plain one: wet * shaped + dry * value.
template <class Ops>
[[gnu::always_inline]] inline typename Ops::V blendBand(typename Ops::V wet,
                                                        typename Ops::V shaped,
                                                        typename Ops::V dry,
                                                        typename Ops::V value)
{
    return Ops::add(Ops::mul(wet, shaped), Ops::mul(dry, value));
}

inline double shapeBand(double value, double drive, double wetWeight, double dryWeight)
{
    double shaped = value;
    if (drive > 1.0)
        shaped = sineSaturate(value);
    if (drive < 1.0)
        shaped = versineExpand(value);
    return blendBand<ScalarOps>(wetWeight, shaped, dryWeight, value);
}

// The weight of the shaped value: how far the drive lies from the centre.
inline double wetWeightOf(double drive) { return std::fabs(drive - 1.0); }

// One stage's recombination: ((High + HMid) + LMid) + Bass per channel, left first.
inline void shapeAndSum(double highL, double highR, double highDrive, double highWet,
                        double highDry, const BandFilter& hMidSplit, const BandFilter& lMidSplit,
                        const BandFilter& bassSplit, double& outL, double& outR)
{
    const double hMidWet = wetWeightOf(hMidSplit.drive);
    const double lMidWet = wetWeightOf(lMidSplit.drive);
    const double bassWet = wetWeightOf(bassSplit.drive);

    double sumL = shapeBand(highL, highDrive, highWet, highDry);
    sumL = sumL + shapeBand(hMidSplit.bandL, hMidSplit.drive, hMidWet, 1.0 - hMidWet);
    sumL = sumL + shapeBand(lMidSplit.bandL, lMidSplit.drive, lMidWet, 1.0 - lMidWet);
    sumL = sumL + shapeBand(bassSplit.bandL, bassSplit.drive, bassWet, 1.0 - bassWet);

    double sumR = shapeBand(highR, highDrive, highWet, highDry);
    sumR = sumR + shapeBand(hMidSplit.bandR, hMidSplit.drive, hMidWet, 1.0 - hMidWet);
    sumR = sumR + shapeBand(lMidSplit.bandR, lMidSplit.drive, lMidWet, 1.0 - lMidWet);
    sumR = sumR + shapeBand(bassSplit.bandR, bassSplit.drive, bassWet, 1.0 - bassWet);

    outL = sumL;
    outR = sumR;
}

}  // namespace
