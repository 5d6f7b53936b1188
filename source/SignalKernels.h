// The interchangeable implementations of one block's frame loop. Every kernel computes the
// same bits as the reference frame loop and leaves the instance's signal fields exactly as it
// would, so the kernel may change from one block to the next.
#pragma once

#include <emmintrin.h>
#ifdef __AVX2__
#include <immintrin.h>
#endif

#include "BlockValues.h"
#include "SignalState.h"

enum class SignalKernel : unsigned char {
    reference,  // the plain frame loop over the DSP headers: the definition of the result
    sse2,       // every x86 processor, both widths
    avx2,       // processors with AVX2 and FMA, both widths
};

// Every kernel, for whatever must try them all (the tests run each against the reference).
constexpr SignalKernel kEveryKernel[] = {SignalKernel::reference, SignalKernel::sse2,
                                         SignalKernel::avx2};

// The fastest kernel this processor runs; chosen once per instance.
SignalKernel bestSignalKernel();
bool signalKernelRuns(SignalKernel kernel);
const char* signalKernelName(SignalKernel kernel);

namespace {

// The store: no NaN or infinity ever reaches the host's mix.
inline double finiteOrZero(double v) { return __builtin_isfinite(v) ? v : 0.0; }

// finiteOrZero of left and right (low and high lane).
inline __m128d finiteOrZeroPair(__m128d v)
{
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
    return _mm_and_pd(_mm_cmplt_pd(magnitude, _mm_set1_pd(__builtin_inf())), v);
}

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

void runSse2Kernel(const BlockValues& block, SignalState& state,
                   const KernelBuffers<float>& buffers);
void runSse2Kernel(const BlockValues& block, SignalState& state,
                   const KernelBuffers<double>& buffers);
void runAvx2Kernel(const BlockValues& block, SignalState& state,
                   const KernelBuffers<float>& buffers);
void runAvx2Kernel(const BlockValues& block, SignalState& state,
                   const KernelBuffers<double>& buffers);
