// Per-channel xorshift noise: tiny replacement samples for near-silent input, and dither
// scaled to each output sample's exponent on the 32-bit path.
//
// Internal linkage, as for every per-sample step the kernels share (see SoftClipper.h). The
// pair forms work on left and right at once (low and high lane, noise states in the two low
// 32-bit lanes) and give the bits of the scalar steps beside them.
#pragma once

#include <emmintrin.h>
#ifdef __AVX2__
#include <immintrin.h>
#endif

#include <cmath>
#include <cstdint>

constexpr double kGuardThreshold = 1.18e-23;
constexpr double kGuardScale = 1.18e-17;
constexpr double kDitherCentre = 2147483647.0;
constexpr double kDitherScale = 5.5e-36;
constexpr int kDitherExponentOffset = 62;

namespace {

constexpr void advanceNoise(std::uint32_t& x)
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

// Adds the state, already advanced for this frame, as dither at the exponent of v's 32-bit
// value; the caller narrows the sum to float.
inline double addDither(double v, std::uint32_t advanced)
{
    int exponent = 0;
    std::frexp(static_cast<float>(v), &exponent);
    const double centred = (static_cast<double>(advanced) - kDitherCentre) * kDitherScale;
    return v + std::ldexp(centred, exponent + kDitherExponentOffset);
}

// Advances the state and adds it as dither.
inline double ditherOutput(double v, std::uint32_t& noise)
{
    advanceNoise(noise);
    return addDither(v, noise);
}

inline __m128i advanceNoisePair(__m128i x)
{
    x = _mm_xor_si128(x, _mm_slli_epi32(x, 13));
    x = _mm_xor_si128(x, _mm_srli_epi32(x, 17));
    return _mm_xor_si128(x, _mm_slli_epi32(x, 5));
}

inline std::uint32_t noiseLane(__m128i noise, int lane)
{
    return static_cast<std::uint32_t>(
        _mm_cvtsi128_si32(lane == 0 ? noise : _mm_srli_si128(noise, 4)));
}

// The states as doubles, the form the guard and dither pairs take (the guard of a frame and
// the dither of the frame before it read the same state): the state with its top bit flipped
// converts as a signed integer, the state less 2^31, and adding 2^31 back is exact.
inline __m128d noiseValues(__m128i noise)
{
    const __m128d shifted = _mm_cvtepi32_pd(_mm_xor_si128(noise, _mm_set1_epi32(INT32_MIN)));
    return _mm_add_pd(shifted, _mm_set1_pd(2147483648.0));
}

// The advance is linear over the state's bits (shifts and exclusive ors), so advancing a
// state by some frames is the exclusive or of what that does to each of its four bytes alone.
constexpr int kNoiseJumpFrames = 16;

struct NoiseJumpTable {
    std::uint32_t image[4][256];  // of byte b with value v, kNoiseJumpFrames frames on
};

constexpr NoiseJumpTable makeNoiseJumpTable()
{
    NoiseJumpTable table{};
    for (int b = 0; b < 4; ++b)
        for (std::uint32_t v = 0; v < 256; ++v) {
            std::uint32_t x = v << (8 * b);
            for (int frame = 0; frame < kNoiseJumpFrames; ++frame)
                advanceNoise(x);
            table.image[b][v] = x;
        }
    return table;
}

constexpr NoiseJumpTable kNoiseJump = makeNoiseJumpTable();

// The state kNoiseJumpFrames frames on.
inline std::uint32_t jumpNoise(std::uint32_t x)
{
    return kNoiseJump.image[0][x & 255] ^ kNoiseJump.image[1][(x >> 8) & 255] ^
           kNoiseJump.image[2][(x >> 16) & 255] ^ kNoiseJump.image[3][x >> 24];
}

constexpr int kNoiseRunFrames = 4 * kNoiseJumpFrames;

// The state kNoiseRunFrames frames on, both channels.
inline __m128i jumpNoiseRun(__m128i noise)
{
    std::uint32_t left = noiseLane(noise, 0);
    std::uint32_t right = noiseLane(noise, 1);
    for (int k = 0; k < kNoiseRunFrames / kNoiseJumpFrames; ++k) {
        left = jumpNoise(left);
        right = jumpNoise(right);
    }
    return _mm_setr_epi32(static_cast<int>(left), static_cast<int>(right), 0, 0);
}

// noiseValues of the states of kNoiseRunFrames frames into values[0..kNoiseRunFrames - 1],
// frame 0's state given. One advance after another is a chain of dependent operations; four
// runs, started kNoiseJumpFrames frames apart, overlap. A step gives four frames, one of
// each run, so that the steps can be spread over other work.
class NoiseRun {
public:
    NoiseRun(__m128i noise, __m128d* values) : values(values)
    {
        std::uint32_t left[5] = {noiseLane(noise, 0)};
        std::uint32_t right[5] = {noiseLane(noise, 1)};
        for (int k = 1; k < 5; ++k) {
            left[k] = jumpNoise(left[k - 1]);
            right[k] = jumpNoise(right[k - 1]);
        }
        const auto lane = [](std::uint32_t state) { return static_cast<int>(state); };
#ifdef __AVX2__
        runs = _mm256_setr_epi32(lane(left[0]), lane(right[0]), lane(left[1]), lane(right[1]),
                                 lane(left[2]), lane(right[2]), lane(left[3]), lane(right[3]));
#else
        runs[0] = _mm_setr_epi32(lane(left[0]), lane(right[0]), lane(left[1]), lane(right[1]));
        runs[1] = _mm_setr_epi32(lane(left[2]), lane(right[2]), lane(left[3]), lane(right[3]));
#endif
        following = _mm_setr_epi32(lane(left[4]), lane(right[4]), 0, 0);
    }

    bool done() const { return frame == kNoiseJumpFrames; }

    void step()
    {
#ifdef __AVX2__
        // All four runs in one vector, their values in two.
        const __m256i flipped = _mm256_xor_si256(runs, _mm256_set1_epi32(INT32_MIN));
        const __m256d lower = _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(flipped)),
                                            _mm256_set1_pd(2147483648.0));
        const __m256d upper = _mm256_add_pd(
            _mm256_cvtepi32_pd(_mm256_extracti128_si256(flipped, 1)), _mm256_set1_pd(2147483648.0));
        values[frame] = _mm256_castpd256_pd128(lower);
        values[frame + kNoiseJumpFrames] = _mm256_extractf128_pd(lower, 1);
        values[frame + 2 * kNoiseJumpFrames] = _mm256_castpd256_pd128(upper);
        values[frame + 3 * kNoiseJumpFrames] = _mm256_extractf128_pd(upper, 1);
        runs = _mm256_xor_si256(runs, _mm256_slli_epi32(runs, 13));
        runs = _mm256_xor_si256(runs, _mm256_srli_epi32(runs, 17));
        runs = _mm256_xor_si256(runs, _mm256_slli_epi32(runs, 5));
#else
        for (int k = 0; k < 2; ++k) {
            values[frame + 2 * k * kNoiseJumpFrames] = noiseValues(runs[k]);
            values[frame + (2 * k + 1) * kNoiseJumpFrames] =
                noiseValues(_mm_unpackhi_epi64(runs[k], runs[k]));
            runs[k] = advanceNoisePair(runs[k]);
        }
#endif
        ++frame;
    }

    // The state of frame kNoiseRunFrames.
    __m128i next() const { return following; }

private:
#ifdef __AVX2__
    __m256i runs;  // left and right of each run in turn
#else
    __m128i runs[2];
#endif
    __m128i following;
    __m128d* values;
    int frame = 0;
};

// A whole run at once, and the value of frame kNoiseRunFrames's state after it; returns that
// state.
inline __m128i noiseValuesOfRun(__m128i noise, __m128d* values)
{
    NoiseRun run(noise, values);
    while (!run.done())
        run.step();
    values[kNoiseRunFrames] = noiseValues(run.next());
    return run.next();
}

// The lanes guardInput replaces.
inline __m128d guardReplacesPair(__m128d v)
{
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
    return _mm_or_pd(_mm_cmplt_pd(magnitude, _mm_set1_pd(kGuardThreshold)),
                     _mm_cmpnlt_pd(magnitude, _mm_set1_pd(__builtin_inf())));  // inf, NaN
}

inline __m128d guardInputPair(__m128d v, __m128d noise)
{
    const __m128d replace = guardReplacesPair(v);
    const __m128d replacement = _mm_mul_pd(noise, _mm_set1_pd(kGuardScale));
    return _mm_or_pd(_mm_and_pd(replace, replacement), _mm_andnot_pd(replace, v));
}

#ifdef __AVX2__
// guardInputPair of two frames at once: lanes [left, right of one frame, left, right of the
// next].
inline __m256d guardReplacesQuad(__m256d v)
{
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
    return _mm256_or_pd(
        _mm256_cmp_pd(magnitude, _mm256_set1_pd(kGuardThreshold), _CMP_LT_OQ),
        _mm256_cmp_pd(magnitude, _mm256_set1_pd(__builtin_inf()), _CMP_NLT_UQ));  // inf, NaN
}

inline __m256d guardInputQuad(__m256d v, __m256d noise)
{
    const __m256d replace = guardReplacesQuad(v);
    return _mm256_blendv_pd(v, _mm256_mul_pd(noise, _mm256_set1_pd(kGuardScale)), replace);
}
#endif

// The exponent bits of the narrowed lanes `bits` as the dither's power takes them, a zero's
// set to 126 (see below), shared by the pair and the two-frame forms; the lanes that need
// addDither instead (a subnormal's biased exponent 0, or 255) are or-ed into `special`.
inline __m128i ditherExponent(__m128i bits, __m128i& special)
{
    const __m128i zero = _mm_cmpeq_epi32(_mm_slli_epi32(bits, 1), _mm_setzero_si128());
    const __m128i exponentBits = _mm_set1_epi32(0x7f800000);
    const __m128i exponent =
        _mm_or_si128(_mm_and_si128(bits, exponentBits),
                     _mm_and_si128(zero, _mm_set1_epi32(126 << 23)));
    special = _mm_or_si128(special, _mm_or_si128(_mm_cmpeq_epi32(exponent, _mm_setzero_si128()),
                                                 _mm_cmpeq_epi32(exponent, exponentBits)));
    return exponent;
}

// The centred state's scale with the power's 2^63 taken in.
constexpr double kCentredDitherScale =
    kDitherScale * static_cast<double>(1ull << (kDitherExponentOffset + 1));

// addDither of both channels. frexp's exponent e of a normal float f is its biased exponent
// - 126, and 0 for a zero; f with its mantissa and sign cleared is 2^(e - 1), or 2^-1 for a
// zero once its exponent bits are set to 126, so the power 2^(e + 62) is that times 2^63,
// which the scale takes in. The products round as the scalar ones do: the centred state,
// zero or between 5.5e-36 and 1.2e-26 in magnitude, stays a normal double when scaled by
// powers of two. A subnormal, infinite or NaN float goes through addDither. The result then
// goes through `finish`, a step that leaves finite values alone (the store's finiteOrZero),
// on the fallback only: on its own path v is finite and below 2^128, the dither below 2^104.
//
// addDitherPairOwnPath is that path alone: the sums, and in `special` (or-ed in, lanes 0 and
// 1) the lanes that need addDither instead, whose sums mean nothing.
inline __m128d addDitherPairOwnPath(__m128d v, __m128d advanced, __m128i& special)
{
    const __m128i exponent = ditherExponent(_mm_castps_si128(_mm_cvtpd_ps(v)), special);
    const __m128d power = _mm_cvtps_pd(_mm_castsi128_ps(exponent));  // 2^(e - 1)
    const __m128d centred = _mm_mul_pd(_mm_sub_pd(advanced, _mm_set1_pd(kDitherCentre)),
                                       _mm_set1_pd(kCentredDitherScale));
    return _mm_add_pd(v, _mm_mul_pd(centred, power));
}

// Whether addDitherPairOwnPath marked any lane.
inline bool anySpecial(__m128i special) { return _mm_movemask_ps(_mm_castsi128_ps(special)) != 0; }

template <class Finish>
inline __m128d addDitherPair(__m128d v, __m128d advanced, Finish finish)
{
    __m128i special = _mm_setzero_si128();
    const __m128d sum = addDitherPairOwnPath(v, advanced, special);
    if (anySpecial(special)) {
        const auto state = [](__m128d values) {
            return static_cast<std::uint32_t>(_mm_cvtsd_f64(values));
        };
        return finish(_mm_setr_pd(addDither(_mm_cvtsd_f64(v), state(advanced)),
                                  addDither(_mm_cvtsd_f64(_mm_unpackhi_pd(v, v)),
                                            state(_mm_unpackhi_pd(advanced, advanced)))));
    }
    return sum;
}

inline __m128d addDitherPair(__m128d v, __m128d advanced)
{
    return addDitherPair(v, advanced, [](__m128d sum) { return sum; });
}

#ifdef __AVX2__
// addDitherPairOwnPath of two frames, lanes as guardInputQuad's.
inline __m256d addDitherQuadOwnPath(__m256d v, __m256d advanced, __m128i& special)
{
    const __m128i exponent = ditherExponent(_mm_castps_si128(_mm256_cvtpd_ps(v)), special);
    const __m256d power = _mm256_cvtps_pd(_mm_castsi128_ps(exponent));  // 2^(e - 1)
    const __m256d centred = _mm256_mul_pd(_mm256_sub_pd(advanced, _mm256_set1_pd(kDitherCentre)),
                                          _mm256_set1_pd(kCentredDitherScale));
    return _mm256_add_pd(v, _mm256_mul_pd(centred, power));
}
#endif

}  // namespace
