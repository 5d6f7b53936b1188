// The kernel for processors with AVX-512 (F, DQ and VL), on both widths: the wavefront with
// eight lanes to a register. Built with its own instruction-set flags and still
// -ffp-contract=off: the only fused operations are the ones written here (the quotients of
// ReciprocalDivision.h, the products of FusedProducts.h).
// Everything here is private to this file; only the two entries below are seen outside.
#if !defined(__AVX512F__) || !defined(__AVX512DQ__) || !defined(__AVX512VL__)
#error "KernelAvx512.cpp is compiled with -mavx512f -mavx512dq -mavx512vl"
#endif

#include <immintrin.h>

// GCC 12's AVX-512 headers pass a deliberately undefined vector as the unused source of
// min, max and broadcast, and then warn about it where those are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "FusedProducts.h"
#include "KernelTwoFrameOps.h"
#include "ReciprocalDivision.h"
#include "SignalKernels.h"
#include "WavefrontKernel.h"

namespace {

// Group g holds stages g, g + 2 and g + 4, left and right, in lanes 0 to 5; lanes 6 and 7
// hold zeros throughout (their inputs are zero and so are their memories). Group 0 takes
// the new frame and the outputs of stages 1 and 3, group 1 the whole output of group 0.
//
// FusedProducts: every product as fma(a, b, -0), the same operation (see FusedProducts.h).
template <bool FusedProducts>
struct Avx512Ops : TwoFrameOps {
    using V = __m512d;
    using Mask = __mmask8;
    static constexpr int kGroups = 2;
    static constexpr int kDepth = 2;
    static constexpr int kStagesApart = 2;  // between the stages of one group
    // In i386 code too: with eight registers the memories then spill to the steps' own
    // frame, which measured faster at the centre than updating them in State (with 4096
    // frames 10.7 against 11.8 ns a frame).
    static constexpr bool kCentreMemoriesByGroup = true;
    // Thirty-two registers hold two plain steps at the centre side by side; eight do not.
    static constexpr bool kCentreStepsInPairs = sizeof(void*) == 8;
    // The plain steps' stage outputs in locals (see copyStageOutputs): in i386 code that
    // gains 8 % with two bands shaped; in 64-bit code it lost some 2 % there.
    static constexpr bool kStageOutputsInLocals = sizeof(void*) == 4;

    static V zero() { return _mm512_setzero_pd(); }
    static V set1(double v) { return _mm512_set1_pd(v); }
    static V add(V a, V b) { return _mm512_add_pd(a, b); }
    static V sub(V a, V b) { return _mm512_sub_pd(a, b); }
    static V mul(V a, V b)
    {
        if constexpr (FusedProducts)
            return _mm512_fmadd_pd(a, b, _mm512_set1_pd(-0.0));
        return _mm512_mul_pd(a, b);
    }
    // a < b ? a : b and a > b ? a : b: b when either is NaN, like the comparisons they replace.
    static V min(V a, V b) { return _mm512_min_pd(a, b); }
    static V max(V a, V b) { return _mm512_max_pd(a, b); }
    static Mask less(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    static V select(Mask mask, V yes, V no) { return _mm512_mask_blend_pd(mask, no, yes); }
    static V flipSignWhere(Mask mask, V v)
    {
        return _mm512_mask_xor_pd(v, mask, v, _mm512_set1_pd(-0.0));
    }

    template <bool TrueDivision, int Index>
    static V quotient(V x)
    {
        const ReciprocalPair& r = kCurveReciprocals[Index];
        if (TrueDivision)
            return _mm512_div_pd(x, _mm512_set1_pd(r.divisor));
        return _mm512_fmadd_pd(x, _mm512_set1_pd(r.high), mul(x, _mm512_set1_pd(r.low)));
    }

    // The lanes of stage g + kStagesApart * k hold frame t - kDepth (g + kStagesApart * k).
    static Mask validLanes(int g, int t, int frames)
    {
        unsigned mask = 0;
        for (int k = 0; k < 3; ++k) {
            const int frame = t - kDepth * (g + kStagesApart * k);
            if (frame >= 0 && frame < frames)
                mask |= 3u << (2 * k);
        }
        return static_cast<Mask>(mask);
    }

    static bool holdsAFrame(int g, int t, int frames) { return validLanes(g, t, frames) != 0; }

    // At the ends of a piece the lanes holding a frame in both groups often fit one vector
    // (from the third step of the fill to the eighth, and of the drain likewise): `pack`
    // gathers those of `a` (`inA`) and then those of `b` (`inB`) into it, `unpack` moves them
    // back, zeros elsewhere.
    static constexpr bool kPacksTwoGroups = true;
    static bool fitOne(Mask inA, Mask inB) { return lanesIn(inA) + lanesIn(inB) <= 8; }

    // Without a popcount instruction in this file's set, and without a library call.
    static unsigned lanesIn(Mask m)
    {
        unsigned n = m - ((m >> 1) & 0x55u);
        n = (n & 0x33u) + ((n >> 2) & 0x33u);
        return (n + (n >> 4)) & 0x0fu;
    }

    static Mask afterFirst(Mask inA) { return static_cast<Mask>(0xffu << lanesIn(inA)); }

    static V pack(Mask inA, V a, Mask inB, V b)
    {
        return _mm512_mask_expand_pd(_mm512_maskz_compress_pd(inA, a), afterFirst(inA),
                                     _mm512_maskz_compress_pd(inB, b));
    }

    static void unpack(V packed, Mask inA, Mask inB, V& a, V& b)
    {
        a = _mm512_maskz_expand_pd(inA, packed);
        b = _mm512_maskz_expand_pd(inB, _mm512_maskz_compress_pd(afterFirst(inA), packed));
    }

    // A pair of bands' four vectors in three: the first, second and third (bands i of
    // group 0, i of group 1, j of group 0) each take into their empty lanes 6 and 7 one
    // stage of the fourth (band j of group 1), two lanes of which are moved by one shuffle.
    // Not in i386 code, where with eight registers it lost 4 % with every band shaped.
    static constexpr bool kPacksBandPairs = sizeof(void*) == 8;
    static V pairedLanes(V first, V second) { return _mm512_mask_blend_pd(0xc0, first, second); }

    static void packBandPair(V a, V b, V c, V d, V (&packed)[3])
    {
        packed[0] = _mm512_mask_shuffle_f64x2(a, 0xc0, a, d, 0 << 6);
        packed[1] = _mm512_mask_shuffle_f64x2(b, 0xc0, b, d, 1 << 6);
        packed[2] = _mm512_mask_shuffle_f64x2(c, 0xc0, c, d, 2 << 6);
    }

    // The fourth back from lanes 6 and 7 of the three; its lanes 6 and 7 are left to
    // sumOfStageLanes.
    static V unpackBandPair(const V (&packed)[3])
    {
        const __m512i tops = _mm512_setr_epi64(6, 7, 14, 15, 6, 7, 14, 15);
        const V firstTwo = _mm512_permutex2var_pd(packed[0], tops, packed[1]);
        return _mm512_shuffle_f64x2(firstTwo, packed[2], 0 | 1 << 2 | 3 << 4 | 3 << 6);
    }

    // sum + last on the lanes of the stages, zeros in lanes 6 and 7.
    static V sumOfStageLanes(V sum, V last) { return _mm512_maskz_add_pd(0x3f, sum, last); }

    // The entering and the clipper's plain path four frames to a vector, lanes [left, right]
    // of frames t to t + 3; the guard's and the store's tests as compares into masks, each
    // the comparison of guardReplacesQuad, beyondThreshold or finiteOrZeroQuad (a magnitude
    // is the value with its sign bit cleared, whichever instruction clears it).
    using Replaced = __mmask8;  // lanes the guard replaces
    static Replaced noneReplaced() { return 0; }
    static bool noLane(Replaced lanes) { return lanes == 0; }

    template <class W>
    static Replaced replacedLanes(W magnitude)
    {
        if constexpr (sizeof(W) == sizeof(__m512d))
            return _mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(kGuardThreshold), _CMP_LT_OQ) |
                   _mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(__builtin_inf()), _CMP_NLT_UQ);
        else
            return _mm256_cmp_pd_mask(magnitude, _mm256_set1_pd(kGuardThreshold), _CMP_LT_OQ) |
                   _mm256_cmp_pd_mask(magnitude, _mm256_set1_pd(__builtin_inf()), _CMP_NLT_UQ);
    }

    template <typename Sample>
    static void enterFrames(const Sample* left, const Sample* right, double* entering,
                            Replaced& replaced)
    {
        const __m256d frames = framesOf(left, right);
        _mm256_storeu_pd(entering, frames);
        replaced |= replacedLanes(_mm256_andnot_pd(_mm256_set1_pd(-0.0), frames));
    }

    static __m512d fourFramesOf(const double* left, const double* right)
    {
        const __m512i byFrame = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
        return _mm512_permutex2var_pd(_mm512_castpd256_pd512(_mm256_loadu_pd(left)), byFrame,
                                      _mm512_castpd256_pd512(_mm256_loadu_pd(right)));
    }

    // Widened exactly, as casts do.
    static __m512d fourFramesOf(const float* left, const float* right)
    {
        const __m128 l = _mm_loadu_ps(left);
        const __m128 r = _mm_loadu_ps(right);
        return _mm512_cvtps_pd(_mm256_set_m128(_mm_unpackhi_ps(l, r), _mm_unpacklo_ps(l, r)));
    }

    template <typename Sample>
    static void enterFourFrames(const Sample* left, const Sample* right, double* entering,
                                Replaced& replaced)
    {
        const __m512d frames = fourFramesOf(left, right);
        _mm512_storeu_pd(entering, frames);
        replaced |= replacedLanes(_mm512_abs_pd(frames));
    }

    // Frames from `held`'s on through the clipper's plain path (output = held, held = s) and
    // the store's finiteOrZero, without dither; leaves in `held` the last sample and returns
    // whether any sample lies beyond the threshold, in which case the caller takes the run
    // again frame by frame (its stores here are then written over).
    static constexpr bool kLeavesFourFrames = true;
    template <int Frames>
    static bool leaveQuietFrames(__m128d& held, const double (*leaving)[2], double outGain,
                                 double* left, double* right)
    {
        static_assert(Frames % 4 == 0, "four frames to a vector");
        const __m512d gain = _mm512_set1_pd(outGain);
        // Lanes 6 and 7 of the one before and lanes 0 to 5 of the new: each channel's
        // output of four frames, the clipper one frame behind.
        const __m512i byChannel = _mm512_setr_epi64(6, 8, 10, 12, 7, 9, 11, 13);
        __m512d samples = _mm512_insertf64x2(_mm512_setzero_pd(), held, 3);
        __m512d stored = _mm512_insertf64x2(_mm512_setzero_pd(), finiteOrZeroPair(held), 3);
        Mask beyond = 0;
#pragma GCC unroll 4
        for (int k = 0; k < Frames; k += 4) {
            const __m512d before = stored;
            samples = _mm512_mul_pd(_mm512_loadu_pd(leaving[k]), gain);
            const __m512d magnitude = _mm512_abs_pd(samples);
            beyond |= _mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(kClipThreshold), _CMP_GT_OQ);
            stored = _mm512_maskz_mov_pd(
                _mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(__builtin_inf()), _CMP_LT_OQ),
                samples);
            const __m512d out = _mm512_permutex2var_pd(before, byChannel, stored);
            _mm256_storeu_pd(left + k, _mm512_castpd512_pd256(out));
            _mm256_storeu_pd(right + k, _mm512_extractf64x4_pd(out, 1));
        }
        held = _mm512_extractf64x2_pd(samples, 3);
        return beyond != 0;
    }

    static V stageInput(const V (&out)[kGroups], int g, const double* entering)
    {
        if (g != 0)
            return out[g - 1];
        // [entering, stage 1, stage 3, zero]: group 1's lanes moved up by one stage.
        const __m512i frame = _mm512_castpd_si512(_mm512_broadcast_f64x2(_mm_loadu_pd(entering)));
        return _mm512_castsi512_pd(
            _mm512_maskz_alignr_epi64(0x3f, _mm512_castpd_si512(out[1]), frame, 6));
    }

    // Stage 5: lanes 4 and 5 of group 1.
    static void lastStage(V v, double* pair) { _mm_storeu_pd(pair, _mm512_extractf64x2_pd(v, 2)); }

    // A split's memories, held and slope of every group: memory[4k..4k+3] of stage k holds
    // left held, left slope, right held, right slope, so that three vectors hold stages 0
    // and 1, 2 and 3, 4 and 5. Lanes are picked from them whole, not one by one: this runs
    // at every block.
    static constexpr int kTwoStages = 2 * kMemoriesPerStage;  // doubles in a vector
    static void gather(const double* memory, V (&held)[kGroups], V (&slope)[kGroups])
    {
        const __m512d first = _mm512_loadu_pd(memory);
        const __m512d middle = _mm512_loadu_pd(memory + kTwoStages);
        const __m512d last = _mm512_loadu_pd(memory + 2 * kTwoStages);
        const auto pick = [&](int g, int slot) {
            const long long at = g * kMemoriesPerStage + slot;  // stage g's left value
            // Stages g and g + 2 from the first two vectors (lanes 8 on are the second's),
            // then stage g + 4 from the last; lanes 6 and 7 zero.
            const __m512i lower = _mm512_setr_epi64(at, at + 2, 8 + at, 8 + at + 2, 0, 0, 0, 0);
            const __m512i upper = _mm512_setr_epi64(0, 0, 0, 0, 8 + at, 8 + at + 2, 0, 0);
            const __m512d stages = _mm512_maskz_permutex2var_pd(0x0f, first, lower, middle);
            return _mm512_mask_permutex2var_pd(stages, 0x30, upper, last);
        };
        for (int g = 0; g < kGroups; ++g) {
            held[g] = pick(g, 0);
            slope[g] = pick(g, 1);
        }
    }

    static void scatter(const V (&held)[kGroups], const V (&slope)[kGroups], double* memory)
    {
        // Held and slope of each group interleaved as memory keeps them: stages g and g + 2,
        // then stage g + 4 and two unused lanes.
        const __m512i lowerHalves = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
        const __m512i upperHalves = _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15);
        __m512d lower[kGroups];
        __m512d upper[kGroups];
        for (int g = 0; g < kGroups; ++g) {
            lower[g] = _mm512_permutex2var_pd(held[g], lowerHalves, slope[g]);
            upper[g] = _mm512_permutex2var_pd(held[g], upperHalves, slope[g]);
        }
        // Each vector of memory: a stage of group 0, then the next stage, of group 1.
        _mm512_storeu_pd(memory, _mm512_shuffle_f64x2(lower[0], lower[1], 0x44));
        _mm512_storeu_pd(memory + kTwoStages, _mm512_shuffle_f64x2(lower[0], lower[1], 0xee));
        _mm512_storeu_pd(memory + 2 * kTwoStages, _mm512_shuffle_f64x2(upper[0], upper[1], 0x44));
    }
};

using Avx512Kernel = wavefront::Kernel<Avx512Ops<false>>;
using FusedProductsKernel = wavefront::Kernel<Avx512Ops<true>>;

// In 32-bit code, with eight vector registers, the AVX2 kernel runs short blocks as fast or
// faster (measured with 32 frames: at the centre 18.4 against 19.9 ns a frame, with two bands
// shaped 46.5 against 48.8; with every band shaped the AVX-512 kernel gains only 4 %). Both
// leave every field as the reference does, so the choice may change from block to block.
constexpr bool kShortBlocksToAvx2 = sizeof(void*) == 4;
constexpr int kShortBlockFrames = 64;

template <typename Sample>
bool run(const BlockValues& block, SignalState& state, const KernelBuffers<Sample>& buffers)
{
    if (kShortBlocksToAvx2 && buffers.frames < kShortBlockFrames)
        return runAvx2Kernel(block, state, buffers);
    if (mayUnderflow(state))
        return FusedProductsKernel::run(block, state, buffers);
    return Avx512Kernel::run(block, state, buffers);
}

}  // namespace

bool runAvx512Kernel(const BlockValues& block, SignalState& state,
                     const KernelBuffers<float>& buffers)
{
    return run(block, state, buffers);
}

bool runAvx512Kernel(const BlockValues& block, SignalState& state,
                     const KernelBuffers<double>& buffers)
{
    return run(block, state, buffers);
}
