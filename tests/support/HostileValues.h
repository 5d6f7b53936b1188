// The values a careless or hostile host may send as a control or a rate: not a number, the
// infinities, the extremes of float, a subnormal, zero (no rate at all) and one plain value.
// Every interface must take each as VST 2.4 setParameter and setSampleRate take it.
#pragma once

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
