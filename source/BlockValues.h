// What one processing call derives from the sample rate and the five controls before its
// first frame. Nothing here is carried from one call to the next.
#pragma once

#include <cmath>

#include "SoftClipper.h"
#include "SplitBasePower.h"

constexpr double kReferenceRate = 44100.0;
constexpr double kReferenceRateReciprocal = 1.0 / kReferenceRate;  // a product, not a division
constexpr double kHMidSplitOffset = 0.85;
constexpr double kLMidSplitOffset = 4.1;
constexpr double kBassSplitOffset = 7.1;

struct BlockValues {
    double sampleScale;
    int clipSpan;
    double highDrive;
    double highWet;
    double highDry;
    double hMidDrive;
    double lMidDrive;
    double bassDrive;
    double outGain;
    double coeffBase;
    double hMidCoeff;
    double lMidCoeff;
    double bassCoeff;
};

// Hosts may send what the standard excludes. A rate that is not a positive finite number
// runs as the reference rate and a control that is negative or not finite as 0, so that no
// square root or power below can produce a NaN; every other value is used as sent.
inline double usableSampleRate(float rate)
{
    return rate > 0.0f && std::isfinite(rate) ? static_cast<double>(rate) : kReferenceRate;
}

inline double usableParameter(float value)
{
    return value >= 0.0f && std::isfinite(value) ? static_cast<double>(value) : 0.0;
}

// Twice the control, or its square root below the centre: 0 -> 0, 0.5 -> 1, 1 -> 2.
inline double driveOf(float parameter)
{
    const double doubled = usableParameter(parameter) * 2.0;
    return doubled < 1.0 ? std::sqrt(doubled) : doubled;
}

inline int clipSpanOf(double sampleScale)
{
    const double whole = std::floor(sampleScale);
    if (whole < 1.0)
        return 1;
    if (whole > kMaxClipSpan)
        return kMaxClipSpan;
    return static_cast<int>(whole);
}

// What the sample rate alone decides. The three powers cost about 100 ns, a few per cent of
// a short block, so the instance keeps these until the rate changes.
struct RateValues {
    float sampleRate;  // as it came
    double sampleScale;
    int clipSpan;
    double coeffBase;
    double hMidCoeff;
    double lMidCoeff;
    double bassCoeff;
};

inline RateValues deriveRateValues(float sampleRate)
{
    RateValues rate{};
    rate.sampleRate = sampleRate;
    rate.sampleScale = usableSampleRate(sampleRate) * kReferenceRateReciprocal;
    rate.clipSpan = clipSpanOf(rate.sampleScale);
    rate.coeffBase = std::sqrt(rate.sampleScale) + rate.sampleScale * 0.5;
    rate.hMidCoeff = splitBasePower(rate.coeffBase + kHMidSplitOffset);
    rate.lMidCoeff = splitBasePower(rate.coeffBase + kLMidSplitOffset);
    rate.bassCoeff = splitBasePower(rate.coeffBase + kBassSplitOffset);
    return rate;
}

// True when `rate` was derived from this very sample rate (bit for bit, so a NaN that came
// twice is recognised too).
inline bool derivedFrom(const RateValues& rate, float sampleRate)
{
    return __builtin_memcmp(&rate.sampleRate, &sampleRate, sizeof sampleRate) == 0;
}

inline BlockValues deriveBlockValues(const RateValues& rate, float high, float hMid, float lMid,
                                     float bass, float out)
{
    BlockValues block{};
    block.sampleScale = rate.sampleScale;
    block.clipSpan = rate.clipSpan;
    block.highDrive = driveOf(high);
    block.hMidDrive = driveOf(hMid);
    block.lMidDrive = driveOf(lMid);
    block.bassDrive = driveOf(bass);
    block.outGain = usableParameter(out);
    block.coeffBase = rate.coeffBase;
    block.hMidCoeff = rate.hMidCoeff;
    block.lMidCoeff = rate.lMidCoeff;
    block.bassCoeff = rate.bassCoeff;
    block.highWet = std::fabs(block.highDrive - 1.0);
    block.highDry = 1.0 - block.highWet;
    return block;
}

inline BlockValues deriveBlockValues(float sampleRate, float high, float hMid, float lMid,
                                     float bass, float out)
{
    return deriveBlockValues(deriveRateValues(sampleRate), high, hMid, lMid, bass, out);
}
