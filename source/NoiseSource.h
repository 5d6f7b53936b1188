// Per-channel xorshift noise: tiny replacement samples for near-silent input, and dither
// scaled to each output sample's exponent on the 32-bit path.
//
// Internal linkage, as for every per-sample step the kernels share (see SoftClipper.h). The
// pair forms work on left and right at once (low and high lane, noise states in the two low
// 32-bit lanes) and give the bits of the scalar steps beside them.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstdint>

constexpr double kGuardThreshold = 1.18e-23;
constexpr double kGuardScale = 1.18e-17;
constexpr double kDitherCentre = 2147483647.0;
constexpr double kDitherScale = 5.5e-36;
constexpr int kDitherExponentOffset = 62;

namespace {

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

// The states as doubles: each converts as a signed integer plus 2^32 where that is
// negative, both exact, so the value is the state's own.
inline __m128d noiseValues(__m128i noise)
{
    const __m128d signedValue = _mm_cvtepi32_pd(noise);
    const __m128d negative = _mm_cmplt_pd(signedValue, _mm_setzero_pd());
    return _mm_add_pd(signedValue, _mm_and_pd(negative, _mm_set1_pd(4294967296.0)));
}

inline __m128d guardInputPair(__m128d v, __m128i noise)
{
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
    const __m128d replace =
        _mm_or_pd(_mm_cmplt_pd(magnitude, _mm_set1_pd(kGuardThreshold)),
                  _mm_cmpnlt_pd(magnitude, _mm_set1_pd(__builtin_inf())));  // inf, NaN
    const __m128d replacement = _mm_mul_pd(noiseValues(noise), _mm_set1_pd(kGuardScale));
    return _mm_or_pd(_mm_and_pd(replace, replacement), _mm_andnot_pd(replace, v));
}

// addDither of both channels. frexp's exponent of a normal float is its biased exponent
// - 126, and 0 for a zero; the power 2^(e + 62), with e + 62 in -86..190, is built from its
// bits, and the product by it is exact, as ldexp's is. A subnormal, infinite or NaN float
// goes through addDither.
inline __m128d addDitherPair(__m128d v, __m128i advanced)
{
    const __m128i bits = _mm_castps_si128(_mm_cvtpd_ps(v));  // the lanes narrowed as casts do
    const __m128i biased = _mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xff));
    const __m128i zero = _mm_cmpeq_epi32(_mm_slli_epi32(bits, 1), _mm_setzero_si128());
    const __m128i special =
        _mm_or_si128(_mm_cmpeq_epi32(biased, _mm_set1_epi32(0xff)),
                     _mm_andnot_si128(zero, _mm_cmpeq_epi32(biased, _mm_setzero_si128())));
    if ((_mm_movemask_ps(_mm_castsi128_ps(special)) & 3) != 0)
        return _mm_setr_pd(addDither(_mm_cvtsd_f64(v), noiseLane(advanced, 0)),
                           addDither(_mm_cvtsd_f64(_mm_unpackhi_pd(v, v)), noiseLane(advanced, 1)));
    const int kBiasedPowerOffset = kDitherExponentOffset + 1023 - 126;
    // A zero's exponent is 0: its biased exponent 0 stands for 126 there.
    const __m128i exponent = _mm_add_epi32(
        _mm_or_si128(biased, _mm_and_si128(zero, _mm_set1_epi32(126))),
        _mm_set1_epi32(kBiasedPowerOffset));
    const __m128d power =
        _mm_castsi128_pd(_mm_unpacklo_epi32(_mm_setzero_si128(), _mm_slli_epi32(exponent, 20)));
    const __m128d centred = _mm_mul_pd(
        _mm_sub_pd(noiseValues(advanced), _mm_set1_pd(kDitherCentre)), _mm_set1_pd(kDitherScale));
    return _mm_add_pd(v, _mm_mul_pd(centred, power));
}

}  // namespace
