// The vector side of the two-frame checks, built with AVX2 and FMA. Only intrinsics and the
// kernel's own code here: nothing shared with files built without them.
#include "QuadStepChecks.h"

#include "KernelAvx2Ops.h"
#include "NoiseSource.h"

// Loads plain arrays into vector registers, runs the AVX2 kernel's two-frame steps on them and
// stores the results back, so that callers need no vector types. Four-element arrays hold left and
// right of one frame, then of the next. The guard and dither wrappers turn four noise states into
// doubles through quadOf, while the run wrappers drive a NoiseRun to its end. These assertions
// stop the build if the header's plain lengths drift from the kernel's.
static_assert(kQuadRunFrames == kNoiseRunFrames, "the test knows the run's length");
static_assert(kShortQuadRunFrames == kShortNoiseRunFrames, "the test knows the run's length");

namespace {

// noiseValues or ditherTerms (`form`) of four states.
template <class Form>
__m256d quadOf(const std::uint32_t (&noise)[4], Form form)
{
    const __m128i states = _mm_setr_epi32(static_cast<int>(noise[0]), static_cast<int>(noise[1]),
                                          static_cast<int>(noise[2]), static_cast<int>(noise[3]));
    // form makes two doubles from the two low states, so it is applied twice. For states {a, b, c,
    // d} the unpack gives {c, d, c, d}, which puts c and d where the second call reads them; its
    // result becomes the upper half.
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(form(states)),
                                form(_mm_unpackhi_epi64(states, states)), 1);
}

__m256d valuesOf(const std::uint32_t (&noise)[4])
{
    return quadOf(noise, [](__m128i states) { return noiseValues(states); });
}

template <typename Sample>
void guardFrames(const Sample* left, const Sample* right, const std::uint32_t (&noise)[4],
                 double (&guarded)[4], double (&entered)[4], bool& replaced)
{
    double values[4];
    _mm256_storeu_pd(values, valuesOf(noise));
    Avx2Ops<2, false>::guardFrames(left, right, reinterpret_cast<const __m128d*>(values), guarded);
    // Starts with no lane set, so replaced can become true only through a lane that enterFrames
    // marks.
    __m256d mask = _mm256_setzero_pd();
    Avx2Ops<2, false>::enterFrames(left, right, entered, mask);
    replaced = !Avx2Ops<2, false>::noLane(mask);
}

template <bool DitherTerms, int JumpFrames = kNoiseJumpFrames>
void noiseRun(std::uint32_t left, std::uint32_t right, double (*values)[2],
              std::uint32_t (&next)[2])
{
    // One vector per frame, left in the low half and right in the high one; values must have room
    // for 4 * JumpFrames rows.
    __m128d run[4 * JumpFrames];
    const __m128i start =
        _mm_setr_epi32(static_cast<int>(left), static_cast<int>(right), 0, 0);
    NoiseRun<DitherTerms, JumpFrames> steps(start, run);
    while (!steps.done())
        steps.step();
    for (int frame = 0; frame < 4 * JumpFrames; ++frame)
        _mm_storeu_pd(values[frame], run[frame]);
    // Read only after the loop has finished, so these are the states that follow the whole run.
    next[0] = noiseLane(steps.next(), 0);
    next[1] = noiseLane(steps.next(), 1);
}


}  // namespace

void guardQuad(const double (&in)[4], const std::uint32_t (&noise)[4], double (&out)[4])
{
    _mm256_storeu_pd(out, guardInputQuad(_mm256_loadu_pd(in), valuesOf(noise)));
}

void ditherQuadOwnPath(const double (&in)[4], const std::uint32_t (&advanced)[4],
                       double (&out)[4], bool& special)
{
    DitherPowers<4> powers;
    const __m256d terms = quadOf(advanced, [](__m128i states) { return ditherTerms(states); });
    _mm256_storeu_pd(out, addDitherQuadOwnPath(_mm256_loadu_pd(in), terms, powers));
    // Must follow the call above, which is handed powers to work with.
    special = anySpecial(powers);
}

void guardFramesAvx2(const float* left, const float* right, const std::uint32_t (&noise)[4],
                     double (&guarded)[4], double (&entered)[4], bool& replaced)
{
    guardFrames(left, right, noise, guarded, entered, replaced);
}

void guardFramesAvx2(const double* left, const double* right, const std::uint32_t (&noise)[4],
                     double (&guarded)[4], double (&entered)[4], bool& replaced)
{
    guardFrames(left, right, noise, guarded, entered, replaced);
}

void noiseRunAvx2(bool ditherTerms, std::uint32_t left, std::uint32_t right, double (*values)[2],
                  std::uint32_t (&next)[2])
{
    if (ditherTerms)
        noiseRun<true>(left, right, values, next);
    else
        noiseRun<false>(left, right, values, next);
}

void shortTermRunAvx2(std::uint32_t left, std::uint32_t right, double (*terms)[2],
                      std::uint32_t (&next)[2])
{
    noiseRun<true, kShortNoiseJumpFrames>(left, right, terms, next);
}
