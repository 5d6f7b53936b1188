// The values a careless or hostile host may send as a control or a rate: not a number, the
// infinities, the extremes of float, a subnormal, zero (no rate at all) and one plain value.
// Every interface must take each as VST 2.4 setParameter and setSampleRate take it.
#pragma once

#include <cmath>
#include <limits>

constexpr float kNoRate = 0.0f;

constexpr float kHostileValues[] = {std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::max(),
                                    -1e30f,
                                    std::numeric_limits<float>::denorm_min(),
                                    kNoRate,
                                    0.7f};

// What an interface must report back (normalised values, port values, texts) once a host or
// a damaged state has handed it each value: what the audio plays (a value below 0 or not
// finite plays as 0), kept within 0..1. Every binding that reports values to a host runs its
// tests over this table. Written out here, not computed with the plug-in's own rule, so the
// tests do not lean on it.
struct ReportedValue {
    const char* what;
    double value;  // what the host sends (also as a float, for interfaces that take floats)
    double shown;  // what the plug-in must report for it afterwards
};

inline const ReportedValue kReportedValues[] = {
    {"quiet NaN", std::numeric_limits<double>::quiet_NaN(), 0.0},
    {"negative NaN", -std::numeric_limits<double>::quiet_NaN(), 0.0},
    {"signalling NaN", std::numeric_limits<double>::signaling_NaN(), 0.0},
    {"plus infinity", INFINITY, 0.0},
    {"minus infinity", -INFINITY, 0.0},
    {"minus zero", -0.0, 0.0},
    {"below the range", -0.25, 0.0},
    {"least negative float", -std::numeric_limits<float>::denorm_min(), 0.0},
    {"least positive float", std::numeric_limits<float>::denorm_min(),
     std::numeric_limits<float>::denorm_min()},
    {"in the range", 0.375, 0.375},
    {"the top", 1.0, 1.0},
    {"just above the top", 1.0000001192092896, 1.0},
    {"far above the range", 1e30, 1.0},
    {"largest float", std::numeric_limits<float>::max(), 1.0},
    {"most negative double", -std::numeric_limits<double>::max(), 0.0},
};

// True for a value a host may be shown: a number in 0..1, and not minus zero.
inline bool isShowable(double value)
{
    return value >= 0.0 && value <= 1.0 && !std::signbit(value);
}
