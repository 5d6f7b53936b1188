// The kernel for processors with AVX2 and FMA, on both widths (machines with AVX-512 run it
// too). Built with -mavx2 -mfma and still -ffp-contract=off: the only fused operations are the
// ones written in KernelAvx2Ops.h (the quotients of ReciprocalDivision.h, the products of
// FusedProducts.h).
#include "FusedProducts.h"
#include "KernelAvx2Ops.h"
#include "SignalKernels.h"

namespace {

// The deep pipeline runs long blocks faster, but its fill and drain (5 masked steps per unit
// of depth) cost more than they save on short ones where a band runs a curve; the centre's
// lighter steps gain from the depth at every length measured. Both leave every field as the
// reference does, so the choice may change from block to block.
template <bool FusedProducts>
using ShortBlockKernel = wavefront::Kernel<Avx2Ops<1, FusedProducts>>;
template <bool FusedProducts>
using LongBlockKernel = wavefront::Kernel<Avx2Ops<2, FusedProducts>>;
constexpr int kLongBlockFrames = 64;  // measured: from here the deep pipeline is as fast or faster
// Short blocks at the centre with the stages adjacent: their fill and drain skip twice the
// groups, which pays more than the plain steps' extra shuffles cost.
template <bool FusedProducts>
using ShortCentreKernel = wavefront::Kernel<Avx2Ops<2, FusedProducts, StagePairs::adjacent>>;

template <bool FusedProducts, typename Sample>
bool runWith(const BlockValues& block, SignalState& state, const KernelBuffers<Sample>& buffers)
{
    if (buffers.frames < kLongBlockFrames) {
        if (LongBlockKernel<FusedProducts>::atCentre(block, state))
            return ShortCentreKernel<FusedProducts>::run(block, state, buffers);
        return ShortBlockKernel<FusedProducts>::run(block, state, buffers);
    }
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
