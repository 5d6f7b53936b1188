// Per-channel xorshift noise: tiny replacement samples for near-silent input, and dither
// scaled to each output sample's exponent on the 32-bit path.
#pragma once

#include <cmath>
#include <cstdint>

constexpr double kGuardThreshold = 1.18e-23;
constexpr double kGuardScale = 1.18e-17;
constexpr double kDitherCentre = 2147483647.0;
constexpr double kDitherScale = 5.5e-36;
constexpr int kDitherExponentOffset = 62;

inline void advanceNoise(std::uint32_t& x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
}

// Near-silent input never enters the stages as exact silence. A sample that is not a
// finite number is replaced the same way, so one bad sample from the host cannot poison
// the filter memories.
inline double guardInput(double v, std::uint32_t noise)
{
    if (std::fabs(v) < kGuardThreshold || !std::isfinite(v))
        return static_cast<double>(noise) * kGuardScale;
    return v;
}

// Advances the state and adds it as dither at the exponent of v's 32-bit value; the
// caller narrows the sum to float.
inline double ditherOutput(double v, std::uint32_t& noise)
{
    int exponent = 0;
    std::frexp(static_cast<float>(v), &exponent);
    advanceNoise(noise);
    const double centred = (static_cast<double>(noise) - kDitherCentre) * kDitherScale;
    return v + std::ldexp(centred, exponent + kDitherExponentOffset);
}
