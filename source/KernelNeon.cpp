// The kernel of 64-bit ARM: the wavefront with one stage per NEON register, left channel in
// lane 0 and right in lane 1, as the SSE2 kernel lays them out. Divisions stay true
// divisions, and nothing is fused: the library check refuses every fused instruction.
#include <arm_neon.h>

#include "SignalKernels.h"
#include "WavefrontKernel.h"

namespace {

struct NeonOps {
    using V = float64x2_t;
    using Mask = uint64x2_t;
    static constexpr int kGroups = kStageCount;  // group g is stage g
    // Twelve lanes in six registers already keep the pipes busy: one step to the next stage.
    static constexpr int kDepth = 1;
    // Memories kept by group in the centre's steps (see plainCentreSteps) execute more
    // instructions here, counted under qemu: 562 a frame against 524.
    static constexpr bool kCentreMemoriesByGroup = false;
    static constexpr bool kStageOutputsInLocals = false;  // see copyStageOutputs: not measured to gain
    static constexpr bool kPacksBandPairs = false;
    static constexpr bool kPacksTwoGroups = false;  // one stage to a register: nothing to pack
    static constexpr bool kCentreStepsInPairs = false;  // a step waits for the one before

    static V zero() { return vdupq_n_f64(0.0); }
    static V set1(double v) { return vdupq_n_f64(v); }
    static V add(V a, V b) { return vaddq_f64(a, b); }
    static V sub(V a, V b) { return vsubq_f64(a, b); }
    static V mul(V a, V b) { return vmulq_f64(a, b); }
    // a < b ? a : b and a > b ? a : b by compare and select: b when either is NaN, like the
    // comparisons they replace. (NEON's own minimum and maximum give NaN there.) The curves
    // pass a constant as a, so the compiler may emit them anyway: with a never NaN both give
    // a NaN b, and under the guard's default-NaN mode every NaN is the same one.
    static V min(V a, V b) { return vbslq_f64(vcltq_f64(a, b), a, b); }
    static V max(V a, V b) { return vbslq_f64(vcgtq_f64(a, b), a, b); }
    static Mask less(V a, V b) { return vcltq_f64(a, b); }
    static V select(Mask mask, V yes, V no) { return vbslq_f64(mask, yes, no); }

    static V flipSignWhere(Mask mask, V v)
    {
        const uint64x2_t sign = vandq_u64(mask, vreinterpretq_u64_f64(vdupq_n_f64(-0.0)));
        return vreinterpretq_f64_u64(veorq_u64(vreinterpretq_u64_f64(v), sign));
    }

    template <bool TrueDivision, int Index>
    static V quotient(V x)
    {
        return vdivq_f64(x, vdupq_n_f64(kCurveReciprocals[Index].divisor));
    }

    // Lanes whose stage holds a frame of this block at step t.
    static Mask validLanes(int g, int t, int frames)
    {
        return vdupq_n_u64(holdsAFrame(g, t, frames) ? ~0ull : 0ull);  // one stage per group
    }

    static bool holdsAFrame(int g, int t, int frames)
    {
        const int frame = t - kDepth * g;
        return frame >= 0 && frame < frames;
    }

    // Stage g's input: the output of stage g - 1 kDepth steps before, or the new frame.
    static V stageInput(const V (&out)[kGroups], int g, const double* entering)
    {
        return g == 0 ? vld1q_f64(entering) : out[g - 1];
    }

    static void lastStage(V v, double* pair) { vst1q_f64(pair, v); }

    static constexpr bool kTwoFrames = false;  // the guard pass takes frame by frame

    // A split's memories, held and slope of every group: memory[4k..4k+3] of stage k holds
    // left held, left slope, right held, right slope, which a two-way interleaved load and
    // store take apart and put back.
    static void gather(const double* memory, V (&held)[kGroups], V (&slope)[kGroups])
    {
        for (int g = 0; g < kGroups; ++g) {
            const float64x2x2_t stage = vld2q_f64(memory + g * kMemoriesPerStage);
            held[g] = stage.val[0];
            slope[g] = stage.val[1];
        }
    }

    static void scatter(const V (&held)[kGroups], const V (&slope)[kGroups], double* memory)
    {
        for (int g = 0; g < kGroups; ++g) {
            const float64x2x2_t stage = {{held[g], slope[g]}};
            vst2q_f64(memory + g * kMemoriesPerStage, stage);
        }
    }
};

using NeonKernel = wavefront::Kernel<NeonOps>;

}  // namespace

bool runNeonKernel(const BlockValues& block, SignalState& state,
                   const KernelBuffers<float>& buffers)
{
    return NeonKernel::run(block, state, buffers);
}

bool runNeonKernel(const BlockValues& block, SignalState& state,
                   const KernelBuffers<double>& buffers)
{
    return NeonKernel::run(block, state, buffers);
}
