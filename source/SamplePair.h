// Left and right in one vector register: the types and the few moves that the pair forms
// of the per-sample steps (SoftClipper.h, NoiseSource.h) and the wavefront kernel's
// per-channel passes are written in, with SSE2 on x86 and NEON on 64-bit ARM. Left is lane
// 0, right lane 1; noise states sit in the two low 32-bit lanes. Internal linkage, as for
// every per-sample step (see SoftClipper.h).
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
using DoublePair = __m128d;
using PairMask = __m128d;  // all-ones lanes where chosen
using NoisePair = __m128i;
#elif defined(__ARM_NEON)
#include <arm_neon.h>
using DoublePair = float64x2_t;
using PairMask = uint64x2_t;
using NoisePair = uint32x4_t;
#endif

#if defined(__SSE2__) || defined(__ARM_NEON)
namespace {

#if defined(__SSE2__)
inline DoublePair pairOf(double left, double right) { return _mm_setr_pd(left, right); }
inline DoublePair splatPair(double both) { return _mm_set1_pd(both); }
inline DoublePair zeroPair() { return _mm_setzero_pd(); }
inline DoublePair loadPair(const double* pair) { return _mm_loadu_pd(pair); }
inline void storePair(double* pair, DoublePair v) { _mm_storeu_pd(pair, v); }
inline DoublePair mulPair(DoublePair a, DoublePair b) { return _mm_mul_pd(a, b); }
inline double leftOf(DoublePair v) { return _mm_cvtsd_f64(v); }
inline double rightOf(DoublePair v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }

inline PairMask noLanes() { return _mm_setzero_pd(); }
inline PairMask eitherLane(PairMask a, PairMask b) { return _mm_or_pd(a, b); }
inline bool anyLane(PairMask m) { return _mm_movemask_pd(m) != 0; }

// Each channel's half of the pair into its own buffer; floats narrowed to nearest, as a
// cast does.
inline void storeChannels(DoublePair v, double* left, double* right)
{
    _mm_storel_pd(left, v);
    _mm_storeh_pd(right, v);
}

inline void storeChannels(DoublePair v, float* left, float* right)
{
    const __m128 narrowed = _mm_cvtpd_ps(v);
    _mm_store_ss(left, narrowed);
    _mm_store_ss(right, _mm_shuffle_ps(narrowed, narrowed, 1));
}

inline NoisePair noisePairOf(std::uint32_t left, std::uint32_t right)
{
    return _mm_setr_epi32(static_cast<int>(left), static_cast<int>(right), 0, 0);
}

// Two pairs of states in one register, and the second pair of it alone.
inline NoisePair noisePairsOf(std::uint32_t left0, std::uint32_t right0, std::uint32_t left1,
                              std::uint32_t right1)
{
    return _mm_setr_epi32(static_cast<int>(left0), static_cast<int>(right0),
                          static_cast<int>(left1), static_cast<int>(right1));
}
inline NoisePair upperNoisePair(NoisePair pairs) { return _mm_unpackhi_epi64(pairs, pairs); }

inline std::uint32_t noiseLane(NoisePair noise, int lane)
{
    return static_cast<std::uint32_t>(
        _mm_cvtsi128_si32(lane == 0 ? noise : _mm_srli_si128(noise, 4)));
}
#else
inline DoublePair pairOf(double left, double right) { return float64x2_t{left, right}; }
inline DoublePair splatPair(double both) { return vdupq_n_f64(both); }
inline DoublePair zeroPair() { return vdupq_n_f64(0.0); }
inline DoublePair loadPair(const double* pair) { return vld1q_f64(pair); }
inline void storePair(double* pair, DoublePair v) { vst1q_f64(pair, v); }
inline DoublePair mulPair(DoublePair a, DoublePair b) { return vmulq_f64(a, b); }
inline double leftOf(DoublePair v) { return vgetq_lane_f64(v, 0); }
inline double rightOf(DoublePair v) { return vgetq_lane_f64(v, 1); }

inline PairMask noLanes() { return vdupq_n_u64(0); }
inline PairMask eitherLane(PairMask a, PairMask b) { return vorrq_u64(a, b); }
inline bool anyLane(PairMask m) { return vmaxvq_u32(vreinterpretq_u32_u64(m)) != 0; }

inline void storeChannels(DoublePair v, double* left, double* right)
{
    vst1q_lane_f64(left, v, 0);
    vst1q_lane_f64(right, v, 1);
}

inline void storeChannels(DoublePair v, float* left, float* right)
{
    const float32x2_t narrowed = vcvt_f32_f64(v);  // to nearest, as a cast does
    vst1_lane_f32(left, narrowed, 0);
    vst1_lane_f32(right, narrowed, 1);
}

inline NoisePair noisePairOf(std::uint32_t left, std::uint32_t right)
{
    return uint32x4_t{left, right, 0, 0};
}

inline NoisePair noisePairsOf(std::uint32_t left0, std::uint32_t right0, std::uint32_t left1,
                              std::uint32_t right1)
{
    return uint32x4_t{left0, right0, left1, right1};
}
inline NoisePair upperNoisePair(NoisePair pairs)
{
    return vcombine_u32(vget_high_u32(pairs), vget_high_u32(pairs));
}

inline std::uint32_t noiseLane(NoisePair noise, int lane)
{
    return lane == 0 ? vgetq_lane_u32(noise, 0) : vgetq_lane_u32(noise, 1);
}
#endif

}  // namespace
#endif
