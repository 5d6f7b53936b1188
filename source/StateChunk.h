// The saved state, the same for every plug-in interface: five 32-bit floats, little-endian,
// in parameter order, no header.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Parameters.h"

inline void storeChunkValue(unsigned char* bytes, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
}

inline float loadChunkValue(const unsigned char* bytes)
{
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// What a restored value becomes: clamped to the parameter's range; a damaged one (not a
// number) keeps the current setting.
inline float restoredChunkValue(float loaded, float current, const ParameterInfo& parameter)
{
    if (std::isnan(loaded))
        return current;
    return loaded < parameter.minimum   ? parameter.minimum
        : loaded > parameter.maximum ? parameter.maximum
                                     : loaded;
}
