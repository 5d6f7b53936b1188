// The curves that give each band its character, and the recombination of one stage.
// Fixed polynomials, evaluated term by term in this order; a library sine or cosine would
// give other values.
#pragma once

#include <algorithm>
#include <cmath>

#include "BandFilter.h"

constexpr double kHalfPi = 1.5707963267948966;

namespace {  // internal linkage, as for every per-sample step (see SoftClipper.h)

// Sine-shaped saturation: close to sin(pi x / 2) inside +-1, flat (0.999999943741051) beyond.
inline double sineSaturate(double x)
{
    double w = x * kHalfPi;
    w = std::min(w, kHalfPi);
    w = std::max(w, -kHalfPi);
    const double w2 = w * w;
    const double w3 = w2 * w;
    const double w5 = w3 * w2;
    const double w7 = w5 * w2;
    const double w9 = w7 * w2;
    const double w11 = w9 * w2;
    return ((((w - w3 / 6.0) + w5 / 120.0) - w7 / 5040.0) + w9 / 362880.0) - w11 / 39916800.0;
}

// Signed one-minus-cosine expansion: about x|x|/2 near zero, so quiet content drops.
inline double versineExpand(double x)
{
    double c = std::min(x, 1.0);
    c = std::max(c, -1.0);
    const double u = c * x;
    const double u2 = u * u;
    const double u3 = u2 * u;
    const double u4 = u3 * u;
    const double u5 = u4 * u;
    const double p = (((u * 0.5 - u2 / 24.0) + u3 / 720.0) - u4 / 40320.0) + u5 / 3628800.0;
    return p * (c < 0.0 ? -1.0 : 1.0);
}

inline double shapeBand(double value, double drive, double wetWeight, double dryWeight)
{
    double shaped = value;
    if (drive > 1.0)
        shaped = sineSaturate(value);
    if (drive < 1.0)
        shaped = versineExpand(value);
    return wetWeight * shaped + dryWeight * value;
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
