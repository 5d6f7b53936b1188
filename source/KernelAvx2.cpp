// The kernel for processors with AVX2 and FMA, on both widths (machines with AVX-512 run it
// too). Built with -mavx2 -mfma and still -ffp-contract=off: the only fused operations are the
// ones written in ReciprocalDivision.h.
#include "KernelAvx2Ops.h"
#include "SignalKernels.h"

namespace {

// The deep pipeline runs long blocks faster, but its fill and drain (5 masked steps per unit
// of depth) cost more than they save on short ones where a band runs a curve; the centre's
// lighter steps gain from the depth at every length measured. Both leave every field as the
// reference does, so the choice may change from block to block.
using ShortBlockKernel = wavefront::Kernel<Avx2Ops<1>>;
using LongBlockKernel = wavefront::Kernel<Avx2Ops<2>>;
constexpr int kLongBlockFrames = 64;  // measured: from here the deep pipeline is as fast or faster

template <typename Sample>
bool run(const BlockValues& block, SignalState& state, const KernelBuffers<Sample>& buffers)
{
    if (buffers.frames < kLongBlockFrames && !LongBlockKernel::atCentre(block, state))
        return ShortBlockKernel::run(block, state, buffers);
    return LongBlockKernel::run(block, state, buffers);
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
