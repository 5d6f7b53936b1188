// The interchangeable implementations of one block's frame loop. Every kernel computes the
// same bits as the reference frame loop and leaves the instance's signal fields exactly as it
// would, so the kernel may change from one block to the next.
#pragma once

#ifdef __AVX2__
#include <immintrin.h>
#endif

#include "BlockValues.h"
#include "SamplePair.h"
#include "SignalState.h"

enum class SignalKernel : unsigned char {
    reference,  // the plain frame loop over the DSP headers: the definition of the result
    sse2,       // every x86 processor, both widths
    avx2,       // processors with AVX2 and FMA, both widths
    avx512,     // processors with AVX-512 F, DQ and VL whose system keeps the zmm state
    neon,       // every 64-bit ARM processor
};

namespace {

// The store: no NaN or infinity ever reaches the host's mix.
inline double finiteOrZero(double v) { return __builtin_isfinite(v) ? v : 0.0; }

#ifdef __SSE2__
// finiteOrZero of left and right (low and high lane).
inline __m128d finiteOrZeroPair(__m128d v)
{
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
    return _mm_and_pd(_mm_cmplt_pd(magnitude, _mm_set1_pd(__builtin_inf())), v);
}
#elif defined(__ARM_NEON)
inline float64x2_t finiteOrZeroPair(float64x2_t v)
{
    const uint64x2_t finite = vcaltq_f64(v, vdupq_n_f64(__builtin_inf()));
    return vreinterpretq_f64_u64(vandq_u64(finite, vreinterpretq_u64_f64(v)));
}
#endif

#ifdef __AVX2__
// finiteOrZero of two frames' pairs.
inline __m256d finiteOrZeroQuad(__m256d v)
{
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
    return _mm256_and_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(__builtin_inf()), _CMP_LT_OQ), v);
}
#endif

}  // namespace

// A block as the host hands it over: left and right, frames > 0, pointers valid.
template <typename Sample>
struct KernelBuffers {
    const Sample* inL;
    const Sample* inR;
    Sample* outL;
    Sample* outR;
    int frames;
};

bool runReferenceKernel(const BlockValues& block, SignalState& state,
                        const KernelBuffers<float>& buffers);
bool runReferenceKernel(const BlockValues& block, SignalState& state,
                        const KernelBuffers<double>& buffers);
#ifdef __SSE2__
bool runSse2Kernel(const BlockValues& block, SignalState& state,
                   const KernelBuffers<float>& buffers);
bool runSse2Kernel(const BlockValues& block, SignalState& state,
                   const KernelBuffers<double>& buffers);
bool runAvx2Kernel(const BlockValues& block, SignalState& state,
                   const KernelBuffers<float>& buffers);
bool runAvx2Kernel(const BlockValues& block, SignalState& state,
                   const KernelBuffers<double>& buffers);
bool runAvx512Kernel(const BlockValues& block, SignalState& state,
                     const KernelBuffers<float>& buffers);
bool runAvx512Kernel(const BlockValues& block, SignalState& state,
                     const KernelBuffers<double>& buffers);
#endif
#ifdef __ARM_NEON
bool runNeonKernel(const BlockValues& block, SignalState& state,
                   const KernelBuffers<float>& buffers);
bool runNeonKernel(const BlockValues& block, SignalState& state,
                   const KernelBuffers<double>& buffers);
#endif

// Whether this processor has the instructions of a kernel (the x86 ones in
// ProcessorFeatures.cpp, which asks the processor and its system).
bool everyProcessorRuns();
#ifdef __SSE2__
bool processorHasAvx2AndFma();
bool processorHasAvx512();
#endif

struct SignalKernelInfo {
    SignalKernel id;
    const char* name;
    bool (*runsHere)();
    // A block's frames; true when every number the kernel stored in the state is finite.
    bool (*runFloat)(const BlockValues&, SignalState&, const KernelBuffers<float>&);
    bool (*runDouble)(const BlockValues&, SignalState&, const KernelBuffers<double>&);

    bool run(const BlockValues& block, SignalState& state,
             const KernelBuffers<float>& buffers) const
    {
        return runFloat(block, state, buffers);
    }
    bool run(const BlockValues& block, SignalState& state,
             const KernelBuffers<double>& buffers) const
    {
        return runDouble(block, state, buffers);
    }
};

// Every kernel built for this processor family, the one list the dispatcher, the tests and
// the benchmark read. Ordered from the slowest to the fastest: an instance runs the last one
// this processor runs. A kernel is added or left out by its row alone; the SSE2 and AVX2
// kernels are x86 code.
constexpr SignalKernelInfo kSignalKernels[] = {
    {SignalKernel::reference, "reference", everyProcessorRuns, runReferenceKernel,
     runReferenceKernel},
#ifdef __SSE2__
    {SignalKernel::sse2, "sse2", everyProcessorRuns, runSse2Kernel, runSse2Kernel},
    {SignalKernel::avx2, "avx2", processorHasAvx2AndFma, runAvx2Kernel, runAvx2Kernel},
    {SignalKernel::avx512, "avx512", processorHasAvx512, runAvx512Kernel, runAvx512Kernel},
#endif
#ifdef __ARM_NEON
    {SignalKernel::neon, "neon", everyProcessorRuns, runNeonKernel, runNeonKernel},
#endif
};

// The row of a kernel, or null when this build has none.
const SignalKernelInfo* findSignalKernel(SignalKernel id);
bool signalKernelRuns(SignalKernel id);
// The fastest kernel this processor runs; chosen once per instance.
const SignalKernelInfo& bestSignalKernel();
