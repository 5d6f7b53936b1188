// The kernel every x86 processor runs, on both widths: the wavefront with one stage per
// SSE2 register, left channel in the low lane and right in the high. Divisions stay true
// divisions: without a fused multiply-add there is no exact shortcut.
#include <emmintrin.h>

#include "SignalKernels.h"
#include "WavefrontKernel.h"

namespace {

struct Sse2Ops {
    using V = __m128d;
    using Mask = V;
    static constexpr int kGroups = kStageCount;  // group g is stage g
    // Twelve lanes in six registers already keep the pipes busy: one step to the next stage.
    static constexpr int kDepth = 1;
    // Thirty-six registers of memories: keeping them by group would only move the spills.
    static constexpr bool kCentreMemoriesByGroup = false;
    static constexpr bool kStageOutputsInLocals = false;  // see copyStageOutputs: not measured to gain
    static constexpr bool kPacksBandPairs = false;
    static constexpr bool kPacksTwoGroups = false;  // one stage to a register: nothing to pack
    static constexpr bool kCentreStepsInPairs = false;  // a step waits for the one before

    static V zero() { return _mm_setzero_pd(); }
    static V set1(double v) { return _mm_set1_pd(v); }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }
    // a < b ? a : b and a > b ? a : b: b when either is NaN, like the comparisons they replace.
    static V min(V a, V b) { return _mm_min_pd(a, b); }
    static V max(V a, V b) { return _mm_max_pd(a, b); }
    static V less(V a, V b) { return _mm_cmplt_pd(a, b); }
    static V select(V mask, V yes, V no)
    {
        return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
    }

    static V flipSignWhere(V mask, V v) { return _mm_xor_pd(v, _mm_and_pd(mask, _mm_set1_pd(-0.0))); }

    template <bool TrueDivision, int Index>
    static V quotient(V x)
    {
        return _mm_div_pd(x, _mm_set1_pd(kCurveReciprocals[Index].divisor));
    }

    // Lanes whose stage holds a frame of this block at step t.
    static V validLanes(int g, int t, int frames)
    {
        const V frame = _mm_set1_pd(static_cast<double>(t - kDepth * g));
        return _mm_and_pd(_mm_cmpge_pd(frame, _mm_setzero_pd()),
                          _mm_cmplt_pd(frame, _mm_set1_pd(static_cast<double>(frames))));
    }

    static bool holdsAFrame(int g, int t, int frames)
    {
        const int frame = t - kDepth * g;
        return frame >= 0 && frame < frames;
    }

    // Stage g's input: the output of stage g - 1 kDepth steps before, or the new frame.
    static V stageInput(const V (&out)[kGroups], int g, const double* entering)
    {
        return g == 0 ? _mm_loadu_pd(entering) : out[g - 1];
    }

    static void lastStage(V v, double* pair) { _mm_storeu_pd(pair, v); }

    static constexpr bool kTwoFrames = false;  // the guard pass takes frame by frame

    // A split's memories, held and slope of every group: memory[4k..4k+3] of stage k holds
    // left held, left slope, right held, right slope.
    static void gather(const double* memory, V (&held)[kGroups], V (&slope)[kGroups])
    {
        for (int g = 0; g < kGroups; ++g) {
            const double* stage = memory + g * kMemoriesPerStage;
            held[g] = _mm_setr_pd(stage[0], stage[2]);
            slope[g] = _mm_setr_pd(stage[1], stage[3]);
        }
    }

    static void scatter(const V (&held)[kGroups], const V (&slope)[kGroups], double* memory)
    {
        for (int g = 0; g < kGroups; ++g) {
            double* stage = memory + g * kMemoriesPerStage;
            _mm_storel_pd(&stage[0], held[g]);
            _mm_storeh_pd(&stage[2], held[g]);
            _mm_storel_pd(&stage[1], slope[g]);
            _mm_storeh_pd(&stage[3], slope[g]);
        }
    }
};

using Sse2Kernel = wavefront::Kernel<Sse2Ops>;

}  // namespace

bool runSse2Kernel(const BlockValues& block, SignalState& state,
                   const KernelBuffers<float>& buffers)
{
    return Sse2Kernel::run(block, state, buffers);
}

bool runSse2Kernel(const BlockValues& block, SignalState& state,
                   const KernelBuffers<double>& buffers)
{
    return Sse2Kernel::run(block, state, buffers);
}
