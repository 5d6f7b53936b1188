// Inputs and block plans shared by the class-level and the library-level signal tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// Both channels of a run; every value is a float, so both entries can take it unchanged.
struct Stereo {
    std::vector<double> l, r;
    bool operator==(const Stereo& other) const
    {
        return l.size() == other.l.size() && r.size() == other.r.size() &&
               std::memcmp(l.data(), other.l.data(), l.size() * sizeof(double)) == 0 &&
               std::memcmp(r.data(), other.r.data(), r.size() * sizeof(double)) == 0;
    }
    Stereo slice(std::size_t from, std::size_t to) const
    {
        return {{l.begin() + from, l.begin() + to}, {r.begin() + from, r.begin() + to}};
    }
    void append(const Stereo& more)
    {
        l.insert(l.end(), more.l.begin(), more.l.end());
        r.insert(r.end(), more.r.begin(), more.r.end());
    }
};

// Integer noise in +-level; magnitudes below `floor` are pushed up to it, so with a floor
// no sample meets the denormal guard. Every zeroEvery-th frame is exact silence.
inline Stereo noiseInput(int frames, double level, double floor = 1e-3, int zeroEvery = 0)
{
    Stereo in;
    std::uint32_t x = 987654321u;
    for (int n = 0; n < frames; ++n) {
        for (std::vector<double>* channel : {&in.l, &in.r}) {
            x = x * 1664525u + 1013904223u;
            double v = static_cast<float>(level * (static_cast<std::int32_t>(x) / 2147483648.0));
            if (std::fabs(v) < floor)
                v = v < 0 ? -floor : floor;
            if (zeroEvery && n % zeroEvery == 0)
                v = 0.0;
            channel->push_back(static_cast<float>(v));
        }
    }
    return in;
}

inline bool allFinite(const Stereo& s)
{
    for (const auto* channel : {&s.l, &s.r})
        for (double v : *channel)
            if (!std::isfinite(v))
                return false;
    return true;
}

// The largest gap between each output sample and the input one frame before it.
inline double worstDelayError(const Stereo& in, const Stereo& out)
{
    double worst = 0.0;
    for (std::size_t n = 1; n < in.l.size(); ++n) {
        worst = std::max(worst, std::fabs(out.l[n] - in.l[n - 1]));
        worst = std::max(worst, std::fabs(out.r[n] - in.r[n - 1]));
    }
    return worst;
}

// Runs `in` block by block through `entry`, a callable taking (Sample**, Sample**, frames)
// for float and double. The plan picks the entry per block: 'f' 32-bit, 'd' 64-bit,
// repeating.
template <typename Entry>
Stereo runBlocks(const Stereo& in, int blockSize, const char* plan, Entry entry)
{
    Stereo out;
    const int total = static_cast<int>(in.l.size());
    for (int start = 0, block = 0; start < total; start += blockSize, ++block) {
        const int frames = std::min(blockSize, total - start);
        const auto pass = [&](auto sample) {
            using Sample = decltype(sample);
            std::vector<Sample> inL(in.l.begin() + start, in.l.begin() + start + frames);
            std::vector<Sample> inR(in.r.begin() + start, in.r.begin() + start + frames);
            std::vector<Sample> outL(frames), outR(frames);
            Sample* inputs[2] = {inL.data(), inR.data()};
            Sample* outputs[2] = {outL.data(), outR.data()};
            entry(inputs, outputs, frames);
            out.l.insert(out.l.end(), outL.begin(), outL.end());
            out.r.insert(out.r.end(), outR.begin(), outR.end());
        };
        if (plan[block % std::strlen(plan)] == 'f')
            pass(0.0f);
        else
            pass(0.0);
    }
    return out;
}

// The noise and the dither as their steps are written, apart from the plug-in's code: the
// xorshift by 13, 17 and 5, and the advanced state, centred and scaled, added at the
// exponent e of the value narrowed to a float (m x 2^e with 0.5 <= |m| < 1, 0 for a zero).
inline std::uint32_t writtenNextNoise(std::uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    return x ^ (x << 5);
}

inline double writtenDither(double v, std::uint32_t& noise)
{
    const float narrowed = static_cast<float>(v);
    const int exponent = narrowed == 0.0f ? 0 : std::ilogb(narrowed) + 1;
    noise = writtenNextNoise(noise);
    const double centred = (static_cast<double>(noise) - 2147483647.0) * 5.5e-36;
    return v + centred * std::ldexp(1.0, exponent + 62);
}

// Frames where `out`, run with `plan`, is not the 64-bit run `exact` plus the dither of
// the noise that started at noiseL/noiseR (and only advanced on 64-bit blocks).
inline int framesOffTheDitheredDoublePath(const Stereo& out, const Stereo& exact, int blockSize,
                                          const char* plan, std::uint32_t noiseL,
                                          std::uint32_t noiseR)
{
    int mismatches = 0;
    for (std::size_t n = 0; n < exact.l.size(); ++n) {
        double expectedL = exact.l[n], expectedR = exact.r[n];
        if (plan[(n / blockSize) % std::strlen(plan)] == 'f') {
            expectedL = static_cast<float>(writtenDither(expectedL, noiseL));
            expectedR = static_cast<float>(writtenDither(expectedR, noiseR));
        } else {
            noiseL = writtenNextNoise(noiseL);
            noiseR = writtenNextNoise(noiseR);
        }
        mismatches += out.l[n] != expectedL || out.r[n] != expectedR;
    }
    return mismatches;
}
