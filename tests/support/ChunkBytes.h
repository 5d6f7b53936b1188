// The state chunk as a host stores it: five 32-bit floats, little-endian, in parameter order;
// and the state of the interfaces with a bypass switch: the chunk, then the tag "Zvby", the
// version 1 and the switch. Written out byte by byte here so the tests do not lean on the
// plug-in's own encoder.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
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

constexpr unsigned char kBypassTail[] = {'Z', 'v', 'b', 'y', 1};

inline std::vector<unsigned char> savedStateOf(const std::array<float, kChunkValues>& values,
                                               bool bypassed = false)
{
    std::vector<unsigned char> bytes = chunkOf(values);
    bytes.insert(bytes.end(), std::begin(kBypassTail), std::end(kBypassTail));
    bytes.push_back(bypassed ? 1 : 0);
    return bytes;
}
