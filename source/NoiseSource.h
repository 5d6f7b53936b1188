// Per-channel xorshift noise: tiny replacement samples for near-silent input, and dither
// scaled to each output sample's exponent on the 32-bit path.
//
// Internal linkage, as for every per-sample step the kernels share (see SoftClipper.h). The
// pair forms work on left and right at once (SamplePair.h) and give the bits of the scalar
// steps beside them; they are for the vector kernels, with SSE2 on x86 and NEON on ARM.
#pragma once

#ifdef __AVX2__
#include <immintrin.h>
#endif

#include <cmath>
#include <cstdint>

#include "SamplePair.h"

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

#if defined(__SSE2__) || defined(__ARM_NEON)
// The centred state's scale with the dither power's 2^63 taken in (see addDitherPairOwnPath).
constexpr double kCentredDitherScale =
    kDitherScale * static_cast<double>(1ull << (kDitherExponentOffset + 1));
#endif

#if defined(__SSE2__)
inline __m128i advanceNoisePair(__m128i x)
{
    x = _mm_xor_si128(x, _mm_slli_epi32(x, 13));
    x = _mm_xor_si128(x, _mm_srli_epi32(x, 17));
    return _mm_xor_si128(x, _mm_slli_epi32(x, 5));
}

// The states as doubles, the form the guard pairs take: the state with its top bit flipped
// converts as a signed integer, the state less 2^31, and adding 2^31 back is exact.
inline __m128d noiseValues(__m128i noise)
{
    const __m128d shifted = _mm_cvtepi32_pd(_mm_xor_si128(noise, _mm_set1_epi32(INT32_MIN)));
    return _mm_add_pd(shifted, _mm_set1_pd(2147483648.0));
}

// The states as the dither pairs take them, (state - kDitherCentre) * kCentredDitherScale:
// the state less 2^31 converted as in noiseValues, plus 1, is the state less the centre.
inline __m128d ditherTerms(__m128i noise)
{
    const __m128d shifted = _mm_cvtepi32_pd(_mm_xor_si128(noise, _mm_set1_epi32(INT32_MIN)));
    return _mm_mul_pd(_mm_add_pd(shifted, _mm_set1_pd(1.0)), _mm_set1_pd(kCentredDitherScale));
}

// The states of ditherTerms back: the term over the scale lies within 2^-20 of the state
// less the centre, so rounding gives the state less 2^31 back.
inline __m128i stateOfDitherTerms(__m128d terms)
{
    const __m128d shifted =
        _mm_sub_pd(_mm_mul_pd(terms, _mm_set1_pd(1.0 / kCentredDitherScale)), _mm_set1_pd(1.0));
    return _mm_xor_si128(_mm_cvtpd_epi32(shifted), _mm_setr_epi32(INT32_MIN, INT32_MIN, 0, 0));
}
#elif defined(__ARM_NEON)
inline uint32x4_t advanceNoisePair(uint32x4_t x)
{
    x = veorq_u32(x, vshlq_n_u32(x, 13));
    x = veorq_u32(x, vshrq_n_u32(x, 17));
    return veorq_u32(x, vshlq_n_u32(x, 5));
}

// The two low states as doubles: widened to 64 bits, each converts exactly.
inline float64x2_t noiseValues(uint32x4_t noise)
{
    return vcvtq_f64_u64(vmovl_u32(vget_low_u32(noise)));
}

// (state - kDitherCentre) * kCentredDitherScale; the difference is exact.
inline float64x2_t ditherTerms(uint32x4_t noise)
{
    return vmulq_f64(vsubq_f64(noiseValues(noise), vdupq_n_f64(kDitherCentre)),
                     vdupq_n_f64(kCentredDitherScale));
}

// The states of ditherTerms back: the term over the scale lies within 2^-20 of the state
// less the centre, so rounding to nearest gives that difference, and the centre is added
// back as an integer.
inline uint32x4_t stateOfDitherTerms(float64x2_t terms)
{
    const int64x2_t centred =
        vcvtnq_s64_f64(vmulq_f64(terms, vdupq_n_f64(1.0 / kCentredDitherScale)));
    const uint64x2_t states = vreinterpretq_u64_s64(
        vaddq_s64(centred, vdupq_n_s64(static_cast<std::int64_t>(kDitherCentre))));
    return vcombine_u32(vmovn_u64(states), vdup_n_u32(0));
}
#endif

#if defined(__SSE2__) || defined(__ARM_NEON)
// One lane of stateOfDitherTerms, for the exact step.
inline std::uint32_t stateOfDitherTerm(double term)
{
    return noiseLane(stateOfDitherTerms(splatPair(term)), 0);
}

// The advance is linear over the state's bits (shifts and exclusive ors), so advancing a
// state by some frames is the exclusive or of what that does to each of its four bytes alone.
constexpr int kNoiseJumpFrames = 16;
constexpr int kShortNoiseJumpFrames = 8;  // for the runs of chunks of at most 32 frames

struct NoiseJumpTable {
    std::uint32_t image[4][256];  // of byte b with value v, some frames on
};

constexpr NoiseJumpTable makeNoiseJumpTable(int frames)
{
    NoiseJumpTable table{};
    for (int b = 0; b < 4; ++b)
        for (std::uint32_t v = 0; v < 256; ++v) {
            std::uint32_t x = v << (8 * b);
            for (int frame = 0; frame < frames; ++frame)
                advanceNoise(x);
            table.image[b][v] = x;
        }
    return table;
}

template <int Frames>
constexpr NoiseJumpTable kNoiseJump = makeNoiseJumpTable(Frames);

// The state Frames frames on.
template <int Frames = kNoiseJumpFrames>
inline std::uint32_t jumpNoise(std::uint32_t x)
{
    const NoiseJumpTable& jump = kNoiseJump<Frames>;
    return jump.image[0][x & 255] ^ jump.image[1][(x >> 8) & 255] ^
           jump.image[2][(x >> 16) & 255] ^ jump.image[3][x >> 24];
}

constexpr int kNoiseRunFrames = 4 * kNoiseJumpFrames;
constexpr int kShortNoiseRunFrames = 4 * kShortNoiseJumpFrames;

// The state kNoiseRunFrames frames on, both channels, in one jump of its own table: the
// kernels take it once a chunk, where four jumps one after another held up the chunk's end
// (measured with AVX-512 at the centre: 3 % of the time).
inline NoisePair jumpNoiseRun(NoisePair noise)
{
    return noisePairOf(jumpNoise<kNoiseRunFrames>(noiseLane(noise, 0)),
                       jumpNoise<kNoiseRunFrames>(noiseLane(noise, 1)));
}

// The state `frames` frames on, both channels: by jumps, then one advance after another.
inline NoisePair advanceNoiseBy(NoisePair noise, int frames)
{
    if (frames >= kNoiseJumpFrames) {
        std::uint32_t left = noiseLane(noise, 0);
        std::uint32_t right = noiseLane(noise, 1);
        for (; frames >= kNoiseJumpFrames; frames -= kNoiseJumpFrames) {
            left = jumpNoise(left);
            right = jumpNoise(right);
        }
        noise = noisePairOf(left, right);
    }
    for (; frames > 0; --frames)
        noise = advanceNoisePair(noise);
    return noise;
}

// noiseValues of the states of 4 JumpFrames frames (kNoiseRunFrames, or kShortNoiseRunFrames)
// into values[0..4 JumpFrames - 1], or with DitherTerms their ditherTerms, frame 0's state
// given. One advance after another is a chain of dependent operations; four runs, started
// JumpFrames frames apart, overlap. A step gives four frames, one of each run, so that the
// steps can be spread over other work.
template <bool DitherTerms, int JumpFrames = kNoiseJumpFrames>
class NoiseRun {
public:
    NoiseRun(NoisePair noise, DoublePair* values) : values(values)
    {
        std::uint32_t left[5] = {noiseLane(noise, 0)};
        std::uint32_t right[5] = {noiseLane(noise, 1)};
        for (int k = 1; k < 5; ++k) {
            left[k] = jumpNoise<JumpFrames>(left[k - 1]);
            right[k] = jumpNoise<JumpFrames>(right[k - 1]);
        }
#ifdef __AVX2__
        const auto lane = [](std::uint32_t state) { return static_cast<int>(state); };
        runs = _mm256_setr_epi32(lane(left[0]), lane(right[0]), lane(left[1]), lane(right[1]),
                                 lane(left[2]), lane(right[2]), lane(left[3]), lane(right[3]));
#else
        runs[0] = noisePairsOf(left[0], right[0], left[1], right[1]);
        runs[1] = noisePairsOf(left[2], right[2], left[3], right[3]);
#endif
        following = noisePairOf(left[4], right[4]);
    }

    bool done() const { return frame == JumpFrames; }

    void step()
    {
#ifdef __AVX2__
        // All four runs in one vector, their values in two, as noiseValues and ditherTerms.
        const __m256i flipped = _mm256_xor_si256(runs, _mm256_set1_epi32(INT32_MIN));
        const auto value = [](__m128i converted) {
            const __m256d shifted = _mm256_cvtepi32_pd(converted);
            if (DitherTerms)
                return _mm256_mul_pd(_mm256_add_pd(shifted, _mm256_set1_pd(1.0)),
                                     _mm256_set1_pd(kCentredDitherScale));
            return _mm256_add_pd(shifted, _mm256_set1_pd(2147483648.0));
        };
        const __m256d lower = value(_mm256_castsi256_si128(flipped));
        const __m256d upper = value(_mm256_extracti128_si256(flipped, 1));
        values[frame] = _mm256_castpd256_pd128(lower);
        values[frame + JumpFrames] = _mm256_extractf128_pd(lower, 1);
        values[frame + 2 * JumpFrames] = _mm256_castpd256_pd128(upper);
        values[frame + 3 * JumpFrames] = _mm256_extractf128_pd(upper, 1);
        runs = _mm256_xor_si256(runs, _mm256_slli_epi32(runs, 13));
        runs = _mm256_xor_si256(runs, _mm256_srli_epi32(runs, 17));
        runs = _mm256_xor_si256(runs, _mm256_slli_epi32(runs, 5));
#else
        const auto value = [](NoisePair noise) {
            return DitherTerms ? ditherTerms(noise) : noiseValues(noise);
        };
        for (int k = 0; k < 2; ++k) {
            values[frame + 2 * k * JumpFrames] = value(runs[k]);
            values[frame + (2 * k + 1) * JumpFrames] = value(upperNoisePair(runs[k]));
            runs[k] = advanceNoisePair(runs[k]);
        }
#endif
        ++frame;
    }

    // The state of frame 4 JumpFrames.
    NoisePair next() const { return following; }

private:
#ifdef __AVX2__
    __m256i runs;  // left and right of each run in turn
#else
    NoisePair runs[2];
#endif
    NoisePair following;
    DoublePair* values;
    int frame = 0;
};

// A whole run at once, and the value of frame kNoiseRunFrames's state after it; returns that
// state.
inline NoisePair noiseValuesOfRun(NoisePair noise, DoublePair* values)
{
    NoiseRun<false> run(noise, values);
    while (!run.done())
        run.step();
    values[kNoiseRunFrames] = noiseValues(run.next());
    return run.next();
}

// The lanes guardInput replaces.
#if defined(__SSE2__)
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
#elif defined(__ARM_NEON)
inline uint64x2_t guardReplacesPair(float64x2_t v)
{
    const float64x2_t magnitude = vabsq_f64(v);
    const uint64x2_t finite = vcltq_f64(magnitude, vdupq_n_f64(__builtin_inf()));  // not NaN
    return vornq_u64(vcltq_f64(magnitude, vdupq_n_f64(kGuardThreshold)), finite);
}

inline float64x2_t guardInputPair(float64x2_t v, float64x2_t noise)
{
    return vbslq_f64(guardReplacesPair(v), vmulq_f64(noise, vdupq_n_f64(kGuardScale)), v);
}
#endif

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

// addDither's power 2^(e + 62), for frexp's exponent e of v narrowed to float, is 2^(e - 1)
// times 2^63, which kCentredDitherScale takes in; and 2^(e - 1) is the narrowed value with
// its sign and mantissa cleared, or 2^-1 where it is zero. The power comes from v's own
// bits: narrowing rounds v up to the next power of two exactly when adding half a float's
// last place (bit 28 of a double's mantissa) carries into the exponent. It is addDither's
// power only where the narrowed value is a normal float or a zero, that is where it lies in
// [kLeastDitherPower, kGreatestDitherPower]; elsewhere (a subnormal, infinite or NaN float)
// it lies outside, and the lane needs addDither instead.
constexpr long long kHalfFloatPlace = 1ll << 28;
constexpr double kNarrowsToZero = 0x1p-150;  // and below: half the least subnormal float
constexpr long long kDoubleExponentBits = 0x7ff0000000000000ll;
constexpr double kLeastDitherPower = 0x1p-126;
constexpr double kGreatestDitherPower = 0x1p127;

// The least and greatest powers taken on the dither's own path, in vectors of Lanes: of the
// pair form, or of the two-frame form. They tell whether any lane needs addDither instead.
template <int Lanes>
struct DitherPowers;

template <>
struct DitherPowers<2> {
    DoublePair least = splatPair(kGreatestDitherPower);
    DoublePair most = splatPair(kLeastDitherPower);
};

#if defined(__SSE2__)
inline bool anySpecial(const DitherPowers<2>& powers)
{
    const __m128d outside = _mm_or_pd(_mm_cmplt_pd(powers.least, _mm_set1_pd(kLeastDitherPower)),
                                      _mm_cmpgt_pd(powers.most, _mm_set1_pd(kGreatestDitherPower)));
    return _mm_movemask_pd(outside) != 0;
}

// The dither of both channels from their ditherTerms, on the own path: the products round
// as the scalar ones do, since the centred state scaled, zero or between 5.5e-36 and 1.2e-26
// in magnitude before the 2^63, stays a normal double when scaled by powers of two. The sums
// mean nothing in lanes that `powers` then reports (see anySpecial).
inline __m128d addDitherPairOwnPath(__m128d v, __m128d terms, DitherPowers<2>& powers)
{
    const __m128i rounded = _mm_add_epi64(_mm_castpd_si128(v), _mm_set1_epi64x(kHalfFloatPlace));
    const __m128d exponentBits = _mm_castsi128_pd(_mm_set1_epi64x(kDoubleExponentBits));
    const __m128d exponent = _mm_and_pd(_mm_castsi128_pd(rounded), exponentBits);
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
    const __m128d zero = _mm_cmple_pd(magnitude, _mm_set1_pd(kNarrowsToZero));
    const __m128d power = _mm_max_pd(exponent, _mm_and_pd(zero, _mm_set1_pd(0.5)));
    powers.least = _mm_min_pd(powers.least, power);
    powers.most = _mm_max_pd(powers.most, power);
    return _mm_add_pd(v, _mm_mul_pd(terms, power));
}
#elif defined(__ARM_NEON)
inline bool anySpecial(const DitherPowers<2>& powers)
{
    return anyLane(vorrq_u64(vcltq_f64(powers.least, vdupq_n_f64(kLeastDitherPower)),
                             vcgtq_f64(powers.most, vdupq_n_f64(kGreatestDitherPower))));
}

// The power chosen where the narrowed value is zero, as the AVX2 form does. No power is a
// NaN, so NEON's minimum and maximum give the comparisons' bits.
inline float64x2_t addDitherPairOwnPath(float64x2_t v, float64x2_t terms,
                                        DitherPowers<2>& powers)
{
    const uint64x2_t rounded =
        vaddq_u64(vreinterpretq_u64_f64(v), vdupq_n_u64(static_cast<std::uint64_t>(kHalfFloatPlace)));
    const float64x2_t exponent = vreinterpretq_f64_u64(
        vandq_u64(rounded, vdupq_n_u64(static_cast<std::uint64_t>(kDoubleExponentBits))));
    const uint64x2_t zero = vcleq_f64(vabsq_f64(v), vdupq_n_f64(kNarrowsToZero));
    const float64x2_t power = vbslq_f64(zero, vdupq_n_f64(0.5), exponent);
    powers.least = vminq_f64(powers.least, power);
    powers.most = vmaxq_f64(powers.most, power);
    return vaddq_f64(v, vmulq_f64(terms, power));
}
#endif

// addDither of both channels, the sum through `finish`, a step that leaves finite values
// alone (the store's finiteOrZero), on the exact step only: on its own path v is finite and
// below 2^128, the dither below 2^104.
template <class Finish>
inline DoublePair addDitherPair(DoublePair v, DoublePair terms, Finish finish)
{
    DitherPowers<2> powers;
    const DoublePair sum = addDitherPairOwnPath(v, terms, powers);
    if (anySpecial(powers))
        return finish(pairOf(addDither(leftOf(v), stateOfDitherTerm(leftOf(terms))),
                             addDither(rightOf(v), stateOfDitherTerm(rightOf(terms)))));
    return sum;
}

inline DoublePair addDitherPair(DoublePair v, DoublePair terms)
{
    return addDitherPair(v, terms, [](DoublePair sum) { return sum; });
}

#ifdef __AVX2__
template <>
struct DitherPowers<4> {
    __m256d least = _mm256_set1_pd(kGreatestDitherPower);
    __m256d most = _mm256_set1_pd(kLeastDitherPower);
};

inline bool anySpecial(const DitherPowers<4>& powers)
{
    const __m256d outside =
        _mm256_or_pd(_mm256_cmp_pd(powers.least, _mm256_set1_pd(kLeastDitherPower), _CMP_LT_OQ),
                     _mm256_cmp_pd(powers.most, _mm256_set1_pd(kGreatestDitherPower), _CMP_GT_OQ));
    return _mm256_movemask_pd(outside) != 0;
}

// addDitherPairOwnPath of two frames, lanes as guardInputQuad's.
inline __m256d addDitherQuadOwnPath(__m256d v, __m256d terms, DitherPowers<4>& powers)
{
    const __m256i rounded =
        _mm256_add_epi64(_mm256_castpd_si256(v), _mm256_set1_epi64x(kHalfFloatPlace));
    const __m256d exponent = _mm256_castsi256_pd(
        _mm256_and_si256(rounded, _mm256_set1_epi64x(kDoubleExponentBits)));
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
    const __m256d zero = _mm256_cmp_pd(magnitude, _mm256_set1_pd(kNarrowsToZero), _CMP_LE_OQ);
    const __m256d power = _mm256_blendv_pd(exponent, _mm256_set1_pd(0.5), zero);
    powers.least = _mm256_min_pd(powers.least, power);
    powers.most = _mm256_max_pd(powers.most, power);
    return _mm256_add_pd(v, _mm256_mul_pd(terms, power));
}
#endif
#endif

}  // namespace
