// The state chunk as a host stores it: five 32-bit floats, little-endian, in parameter order.
// Written out byte by byte here so the tests do not lean on the plug-in's own encoder.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

constexpr int kChunkValues = 5;
constexpr int kChunkByteCount = 4 * kChunkValues;

inline std::vector<unsigned char> chunkOf(const std::array<float, kChunkValues>& values)
{
    std::vector<unsigned char> bytes(kChunkByteCount);
    for (int index = 0; index < kChunkValues; ++index) {
        std::uint32_t bits;
        std::memcpy(&bits, &values[index], sizeof bits);
        for (int byte = 0; byte < 4; ++byte)
            bytes[4 * index + byte] = static_cast<unsigned char>(bits >> (8 * byte));
    }
    return bytes;
}
