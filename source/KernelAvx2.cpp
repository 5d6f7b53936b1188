// The kernel for processors with AVX2 and FMA, on both widths (machines with AVX-512 run it
// too). Built with -mavx2 -mfma and still -ffp-contract=off: the only fused operations are the
// ones written in ReciprocalDivision.h.
#include "KernelAvx2Ops.h"
#include "SignalKernels.h"

namespace {

using Avx2Kernel = wavefront::Kernel<Avx2Ops>;

}  // namespace

void runAvx2Kernel(const BlockValues& block, SignalState& state,
                   const KernelBuffers<float>& buffers)
{
    Avx2Kernel::run(block, state, buffers);
}

void runAvx2Kernel(const BlockValues& block, SignalState& state,
                   const KernelBuffers<double>& buffers)
{
    Avx2Kernel::run(block, state, buffers);
}
