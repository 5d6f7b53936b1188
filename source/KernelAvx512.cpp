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
    static constexpr bool kCentreMemoriesByGroup = sizeof(void*) == 8;
    // Thirty-two registers hold two plain steps at the centre side by side.
    static constexpr bool kCentreStepsInPairs = true;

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

    // memory[4k..4k+3] of stage k: left held, left slope, right held, right slope.
    static V gather(const double* memory, int g, int slot)
    {
        const auto stage = [&](int k) { return memory + (g + kStagesApart * k) * kMemoriesPerStage + slot; };
        return _mm512_setr_pd(stage(0)[0], stage(0)[2], stage(1)[0], stage(1)[2], stage(2)[0],
                              stage(2)[2], 0.0, 0.0);
    }

    static void scatter(V v, double* memory, int g, int slot)
    {
        double lanes[8];
        _mm512_storeu_pd(lanes, v);
        for (int k = 0; k < 3; ++k) {
            double* stage = memory + (g + kStagesApart * k) * kMemoriesPerStage + slot;
            stage[0] = lanes[2 * k];
            stage[2] = lanes[2 * k + 1];
        }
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
void run(const BlockValues& block, SignalState& state, const KernelBuffers<Sample>& buffers)
{
    if (kShortBlocksToAvx2 && buffers.frames < kShortBlockFrames)
        runAvx2Kernel(block, state, buffers);
    else if (mayUnderflow(state))
        FusedProductsKernel::run(block, state, buffers);
    else
        Avx512Kernel::run(block, state, buffers);
}

}  // namespace

void runAvx512Kernel(const BlockValues& block, SignalState& state,
                     const KernelBuffers<float>& buffers)
{
    run(block, state, buffers);
}

void runAvx512Kernel(const BlockValues& block, SignalState& state,
                     const KernelBuffers<double>& buffers)
{
    run(block, state, buffers);
}
