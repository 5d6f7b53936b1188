// The kernel for processors with AVX2 and FMA, on both widths (machines with AVX-512 run it
// too). Built with -mavx2 -mfma and still -ffp-contract=off: the only fused operations are the
// ones written in KernelAvx2Ops.h (the quotients of ReciprocalDivision.h, the products of
// FusedProducts.h).
#include "FusedProducts.h"
#include "KernelAvx2Ops.h"
#include "SignalKernels.h"

namespace {

// The deep pipeline runs long blocks faster, but its fill and drain (5 masked steps per unit
// of depth) cost more than they save on short ones, at the centre as with curves. Short
// blocks also keep adjacent stages in a register, so that the fill and the drain, where the
// stages holding a frame are the first few or the last few, skip whole groups. Both leave
// every field as the reference does, so the choice may change from block to block.
template <bool FusedProducts>
using ShortBlockKernel = wavefront::Kernel<Avx2Ops<1, FusedProducts, StagePairs::adjacent>>;
template <bool FusedProducts>
using LongBlockKernel = wavefront::Kernel<Avx2Ops<2, FusedProducts>>;
// Measured: from here the deep pipeline is as fast or faster. In 64-bit code the shallow one
// still gains at 64 frames (centre 13.0 against 13.9 ns a frame, every band shaped 48.6
// against 50.1) and 80; in 32-bit code, with eight vector registers, it loses at the centre
// from 64 frames (15.3 against 14.7).
constexpr int kLongBlockFrames = sizeof(void*) == 8 ? 96 : 64;

template <bool FusedProducts, typename Sample>
bool runWith(const BlockValues& block, SignalState& state, const KernelBuffers<Sample>& buffers)
{
    if (buffers.frames < kLongBlockFrames)
        return ShortBlockKernel<FusedProducts>::run(block, state, buffers);
    return LongBlockKernel<FusedProducts>::run(block, state, buffers);
}

// Quiet blocks with fused products (see FusedProducts.h).
template <typename Sample>
bool run(const BlockValues& block, SignalState& state, const KernelBuffers<Sample>& buffers)
{
    if (mayUnderflow(state))
        return runWith<true>(block, state, buffers);
    return runWith<false>(block, state, buffers);
}

}  // namespace

bool runAvx2Kernel(const BlockValues& block, SignalState& state,
                   const KernelBuffers<float>& buffers)
{
    return run(block, state, buffers);
}

bool runAvx2Kernel(const BlockValues& block, SignalState& state,
                   const KernelBuffers<double>& buffers)
{
    return run(block, state, buffers);
}
