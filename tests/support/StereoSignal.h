// A stereo signal of either sample type with the channel pointer arrays a host passes, and
// the music-like input the interface harnesses feed the effect.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

template <typename Sample>
struct Stereo {
    explicit Stereo(std::size_t frames) :
        left(frames),
        right(frames)
    {
    }
    Sample** channels()
    {
        pointers[0] = left.data();
        pointers[1] = right.data();
        return pointers;
    }
    bool operator==(const Stereo& other) const
    {
        return left.size() == other.left.size() &&
            std::memcmp(left.data(), other.left.data(), left.size() * sizeof(Sample)) == 0 &&
            std::memcmp(right.data(), other.right.data(), right.size() * sizeof(Sample)) == 0;
    }
    std::vector<Sample> left;
    std::vector<Sample> right;
    Sample* pointers[2];
};

// Two tones and a little noise, loud enough to reach the clipper.
template <typename Sample>
Stereo<Sample> testSignal(std::size_t frames, unsigned seed = 7)
{
    Stereo<Sample> signal(frames);
    std::uint32_t noise = seed;
    for (std::size_t i = 0; i < frames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double n = static_cast<double>(static_cast<std::int32_t>(noise)) / 2147483648.0;
        signal.left[i] = static_cast<Sample>(0.8 * std::sin(0.031 * double(i)) + 0.1 * n);
        signal.right[i] = static_cast<Sample>(0.9 * std::sin(0.0071 * double(i)) - 0.1 * n);
    }
    return signal;
}
