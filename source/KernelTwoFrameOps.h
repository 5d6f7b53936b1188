// The wavefront's per-frame work two frames to a vector, for the kernels built with AVX2
// and FMA or more (AVX2, AVX-512): the guard and the entering of frames t and t + 1, and the
// store of the clipper's plain path. Each kernel's Ops derives from it; everything here is
// private to the file that includes it, so each kernel compiles its own copy.
#pragma once

#if !defined(__AVX2__) || !defined(__FMA__)
#error "KernelTwoFrameOps.h is for files compiled with AVX2 and FMA or more only"
#endif

#include <immintrin.h>

#include "NoiseSource.h"
#include "SignalKernels.h"
#include "SoftClipper.h"

namespace {

struct TwoFrameOps {
    // Two frames to a vector in the guard pass: frames t and t + 1 of both channels.
    static constexpr bool kTwoFrames = true;

    static __m256d framesOf(const double* left, const double* right)
    {
        const __m256d byChannel = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(left)),
                                                       _mm_loadu_pd(right), 1);
        return _mm256_permute4x64_pd(byChannel, 0xd8);  // [left, right, left, right]
    }

    // Widened exactly, as casts do.
    static __m256d framesOf(const float* left, const float* right)
    {
        const __m128 pairs = _mm_unpacklo_ps(_mm_castsi128_ps(_mm_loadu_si64(left)),
                                             _mm_castsi128_ps(_mm_loadu_si64(right)));
        return _mm256_cvtps_pd(pairs);
    }

    // The guard of frames t and t + 1 from their inputs and their states' noiseValues.
    template <typename Sample>
    static void guardFrames(const Sample* left, const Sample* right, const __m128d* noise,
                            double* entering)
    {
        const __m256d values = _mm256_loadu_pd(reinterpret_cast<const double*>(noise));
        _mm256_storeu_pd(entering, guardInputQuad(framesOf(left, right), values));
    }

    static __m256d noneReplaced() { return _mm256_setzero_pd(); }

    // Frames t and t + 1 as they are; adds to `replaced` the lanes the guard replaces.
    template <typename Sample>
    static void enterFrames(const Sample* left, const Sample* right, double* entering,
                            __m256d& replaced)
    {
        const __m256d frames = framesOf(left, right);
        _mm256_storeu_pd(entering, frames);
        replaced = _mm256_or_pd(replaced, guardReplacesQuad(frames));
    }

    // Frames t to t + 3, two at a time.
    template <typename Sample, typename Replaced>
    static void enterFourFrames(const Sample* left, const Sample* right, double* entering,
                                Replaced& replaced)
    {
        enterFrames(left, right, entering, replaced);
        enterFrames(left + 2, right + 2, entering + 4, replaced);
    }

    static bool noLane(__m256d mask) { return _mm256_movemask_pd(mask) == 0; }

    // The clipper's plain path stores two frames at a time (emitFrames).
    static constexpr bool kLeavesFourFrames = false;

    // The store of frames t and t + 1 from the clipper's outputs `earlier` and `later`: with
    // 32-bit samples through the dither's own path (addDitherQuadOwnPath), given the
    // ditherTerms of the frames' states advanced.
    template <typename Sample>
    static void emitFrames(__m128d earlier, __m128d later, const __m128d* terms,
                           DitherPowers<4>& powers, Sample* left, Sample* right)
    {
        const __m256d out = _mm256_insertf128_pd(_mm256_castpd128_pd256(earlier), later, 1);
        if constexpr (sizeof(Sample) == sizeof(float)) {
            const __m256d sum = addDitherQuadOwnPath(
                out, _mm256_loadu_pd(reinterpret_cast<const double*>(terms)), powers);
            const __m128 narrowed = _mm256_cvtpd_ps(sum);  // to nearest, as casts do
            const __m128 byChannel = _mm_shuffle_ps(narrowed, narrowed, 0xd8);
            _mm_storel_pi(reinterpret_cast<__m64*>(left), byChannel);
            _mm_storeh_pi(reinterpret_cast<__m64*>(right), byChannel);
        } else {
            const __m256d byChannel = _mm256_permute4x64_pd(finiteOrZeroQuad(out), 0xd8);
            _mm_storeu_pd(left, _mm256_castpd256_pd128(byChannel));
            _mm_storeu_pd(right, _mm256_extractf128_pd(byChannel, 1));
        }
    }

};

}  // namespace
