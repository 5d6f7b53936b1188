// The AVX2 and FMA operations of the wavefront kernel: two stages per 256-bit register,
// lanes [lower stage left, right, upper stage left, right] in one of two layouts (StagePairs),
// and the curves' divisions done with exact reciprocal pairs. For files built with -mavx2
// -mfma only (the kernel and its tests); everything here is private to the file that
// includes it.
#pragma once

#if !defined(__AVX2__) || !defined(__FMA__)
#error "KernelAvx2Ops.h is for files compiled with -mavx2 -mfma only"
#endif

#include <immintrin.h>

#include "KernelTwoFrameOps.h"
#include "ReciprocalDivision.h"
#include "WavefrontKernel.h"

namespace {

// x / c for the pair's c, exact as ReciprocalDivision.h argues, with Ops' products.
template <class Ops>
inline __m256d divideByReciprocal(__m256d x, const ReciprocalPair& r)
{
    return _mm256_fmadd_pd(x, _mm256_set1_pd(r.high), Ops::mul(x, _mm256_set1_pd(r.low)));
}

// Which stages group g holds. Apart: g and g + 3, so that group g takes the whole output of
// group g - 1 (and the first group the new frame and stage 2). Adjacent: 2 g and 2 g + 1,
// so that each group takes half of its own output and half of the group before it (one
// lane-crossing shuffle more a group), but in the fill and the drain, where the stages
// holding a frame are the first few or the last few, whole groups hold none and are
// skipped: 12 of the 30 group updates of a depth-1 fill and drain, against 6 apart.
enum class StagePairs { apart, adjacent };

// Depth: steps from one stage to the next. At 2 a step does not wait for the step before it
// (3 and 4 measured slower); 1 halves the masked steps at a block's ends, which pays on short
// blocks. Either layout serves either depth. FusedProducts: every product as
// fma(a, b, -0), the same operation (see FusedProducts.h).
template <int Depth, bool FusedProducts, StagePairs Pairs = StagePairs::apart>
struct Avx2Ops : TwoFrameOps {
    using V = __m256d;
    using Mask = V;
    static constexpr int kGroups = kStageCount / 2;
    static constexpr int kDepth = Depth;
    static constexpr bool kAdjacent = Pairs == StagePairs::adjacent;
    static constexpr int lowerStage(int g) { return kAdjacent ? 2 * g : g; }
    static constexpr int upperStage(int g) { return kAdjacent ? 2 * g + 1 : g + kGroups; }
    // The centre's steps with the memories kept by group (see plainCentreSteps) gain with
    // sixteen vector registers and lose with the eight of 32-bit mode.
    static constexpr bool kCentreMemoriesByGroup = sizeof(void*) == 8;
    // The plain steps' stage outputs in locals (see copyStageOutputs): a few per cent
    // faster with bands shaped, on both widths.
    static constexpr bool kStageOutputsInLocals = true;
    static constexpr bool kPacksBandPairs = false;
    static constexpr bool kPacksTwoGroups = false;
    // Two steps side by side (plainCentrePair) measured 3 % slower with sixteen registers.
    static constexpr bool kCentreStepsInPairs = false;

    static V zero() { return _mm256_setzero_pd(); }
    static V set1(double v) { return _mm256_set1_pd(v); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V mul(V a, V b)
    {
        if constexpr (FusedProducts)
            return _mm256_fmadd_pd(a, b, _mm256_set1_pd(-0.0));
        return _mm256_mul_pd(a, b);
    }
    // a < b ? a : b and a > b ? a : b: b when either is NaN, like the comparisons they replace.
    static V min(V a, V b) { return _mm256_min_pd(a, b); }
    static V max(V a, V b) { return _mm256_max_pd(a, b); }
    static V less(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static V select(V mask, V yes, V no) { return _mm256_blendv_pd(no, yes, mask); }
    static V flipSignWhere(V mask, V v)
    {
        return _mm256_xor_pd(v, _mm256_and_pd(mask, _mm256_set1_pd(-0.0)));
    }

    template <bool TrueDivision, int Index>
    static V quotient(V x)
    {
        if (TrueDivision)
            return _mm256_div_pd(x, _mm256_set1_pd(kCurveReciprocals[Index].divisor));
        return divideByReciprocal<Avx2Ops>(x, kCurveReciprocals[Index]);
    }

    static V validLanes(int g, int t, int frames)
    {
        const double lower = static_cast<double>(t - kDepth * lowerStage(g));
        const double upper = static_cast<double>(t - kDepth * upperStage(g));
        const V frame = _mm256_setr_pd(lower, lower, upper, upper);
        return _mm256_and_pd(
            _mm256_cmp_pd(frame, _mm256_setzero_pd(), _CMP_GE_OQ),
            _mm256_cmp_pd(frame, _mm256_set1_pd(static_cast<double>(frames)), _CMP_LT_OQ));
    }

    static bool holdsAFrame(int g, int t, int frames)
    {
        const int lower = t - kDepth * lowerStage(g);
        const int upper = t - kDepth * upperStage(g);
        return (lower >= 0 && lower < frames) || (upper >= 0 && upper < frames);
    }

    // Every stage takes the output of the stage before it; stage 0 takes the new frame.
    static V stageInput(const V (&out)[kGroups], int g, const double* entering)
    {
        if (g == 0)
            return _mm256_permute2f128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(entering)),
                                          out[kAdjacent ? 0 : kGroups - 1], 0x20);
        if (kAdjacent)
            return _mm256_permute2f128_pd(out[g - 1], out[g], 0x21);
        return out[g - 1];
    }

    // The upper stage of a group: for the last group, stage 5 in either layout.
    static void lastStage(V v, double* pair) { _mm_storeu_pd(pair, _mm256_extractf128_pd(v, 1)); }

    // A split's memories, held and slope of every group: memory[4k..4k+3] of stage k holds
    // left held, left slope, right held, right slope.
    static void gather(const double* memory, V (&held)[kGroups], V (&slope)[kGroups])
    {
        for (int g = 0; g < kGroups; ++g) {
            const V lower = _mm256_loadu_pd(memory + lowerStage(g) * kMemoriesPerStage);
            const V upper = _mm256_loadu_pd(memory + upperStage(g) * kMemoriesPerStage);
            const V lefts = _mm256_permute2f128_pd(lower, upper, 0x20);   // held, slope twice
            const V rights = _mm256_permute2f128_pd(lower, upper, 0x31);
            held[g] = _mm256_unpacklo_pd(lefts, rights);
            slope[g] = _mm256_unpackhi_pd(lefts, rights);
        }
    }

    static void scatter(const V (&held)[kGroups], const V (&slope)[kGroups], double* memory)
    {
        for (int g = 0; g < kGroups; ++g) {
            const V lefts = _mm256_unpacklo_pd(held[g], slope[g]);
            const V rights = _mm256_unpackhi_pd(held[g], slope[g]);
            _mm256_storeu_pd(memory + lowerStage(g) * kMemoriesPerStage,
                             _mm256_permute2f128_pd(lefts, rights, 0x20));
            _mm256_storeu_pd(memory + upperStage(g) * kMemoriesPerStage,
                             _mm256_permute2f128_pd(lefts, rights, 0x31));
        }
    }
};

}  // namespace
