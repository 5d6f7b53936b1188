// Output gain, the hard limit and the soft clipper. The clipper works one sample behind:
// it emits the sample stored in the previous frame, reshaped toward the threshold once the
// sample now arriving shows whether the stored one went over.
//
// The functions have internal linkage, like every per-sample step the kernels share: each
// file compiles its own copy with its own instruction set, and the linker can never hand
// one file's copy to another. The pair forms (SamplePair.h) are for the vector kernels.
#pragma once

#include "SamplePair.h"

constexpr int kMaxClipSpan = 16;
constexpr int kClipSlotCount = kMaxClipSpan + 1;  // clipSpan itself is a valid index

constexpr double kOutputLimit = 4.0;
constexpr double kClipThreshold = 0.9549925859;  // -0.4 dB of full scale
// Blend toward the threshold: the sample weighted 0.2609148, or the held value 0.7390851,
// the threshold taking the rest (to seven places).
constexpr double kSampleWeight = 0.2609148;
constexpr double kSampleOffset = 0.7058208;
constexpr double kHeldWeight = 0.7390851;
constexpr double kHeldOffset = 0.2491717;

#if defined(__SSE2__) || defined(__ARM_NEON)
// Both channels' clipper memory in the form clipStepPair keeps it.
struct ClipPair {
    DoublePair held;  // left, right
    bool overPosL;
    bool overNegL;
    bool overPosR;
    bool overNegR;
};
#endif

namespace {

// One channel, one frame, without the history: returns the channel's output value and
// leaves in `held` the sample the history stores, which every slot up to clipSpan then holds.
inline double clipStep(double sample, double outGain, double& held, bool& overPos,
                       bool& overNeg)
{
    double s = sample * outGain;
    if (kOutputLimit < s)
        s = kOutputLimit;
    if (-kOutputLimit > s)
        s = -kOutputLimit;

    if (overPos) {
        if (held > s)
            held = s * kSampleWeight + kSampleOffset;
        else
            held = held * kHeldWeight + kHeldOffset;
    }
    overPos = false;
    if (s > kClipThreshold) {
        overPos = true;
        s = held * kSampleWeight + kSampleOffset;
    }

    if (overNeg) {
        if (s > held)
            held = s * kSampleWeight - kSampleOffset;
        else
            held = held * kHeldWeight - kHeldOffset;
    }
    overNeg = false;
    if (s < -kClipThreshold) {
        overNeg = true;
        s = held * kSampleWeight - kSampleOffset;
    }

    const double output = held;
    held = s;
    return output;
}

// The history after a frame: s goes into slot clipSpan and is shifted down to slot 0, so
// every slot up to clipSpan holds it. Running this once after a run of frames leaves the
// slots as running it after each frame does.
inline void fillClipSlots(double held, int clipSpan, double (&slots)[kClipSlotCount])
{
    for (int k = 0; k <= clipSpan; ++k)
        slots[k] = held;
}

// One channel, one frame; returns the channel's output value.
inline double clipOutput(double sample, double outGain, int clipSpan, double& held,
                         double (&slots)[kClipSlotCount], bool& overPos, bool& overNeg)
{
    const double output = clipStep(sample, outGain, held, overPos, overNeg);
    fillClipSlots(held, clipSpan, slots);
    return output;
}

#if defined(__SSE2__) || defined(__ARM_NEON)
inline bool anyFlag(const ClipPair& c) { return c.overPosL | c.overNegL | c.overPosR | c.overNegR; }

// The lanes of s, the samples times the output gain, beyond the threshold (a NaN is not).
#if defined(__SSE2__)
inline PairMask beyondThreshold(__m128d s)
{
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), s);
    return _mm_cmpgt_pd(magnitude, _mm_set1_pd(kClipThreshold));
}
#else
inline PairMask beyondThreshold(float64x2_t s)
{
    return vcagtq_f64(s, vdupq_n_f64(kClipThreshold));
}
#endif

// clipStep for left and right at once (low and high lane). While no flag is set and no
// sample lies beyond the threshold the step is output = held, held = s, as clipStep's own
// path, which leaves the flags clear; any other frame goes through clipStep channel by
// channel. Inlined whole: left to itself the compiler may split off the channel-by-channel
// part as a call, which cost the AVX2 kernel 5 % with every band shaped.
[[gnu::always_inline]] inline DoublePair clipStepPair(DoublePair samples, double outGain,
                                                   ClipPair& c)
{
    const DoublePair s = mulPair(samples, splatPair(outGain));
    if (__builtin_expect(!anyFlag(c) && !anyLane(beyondThreshold(s)), 1)) {
        const DoublePair output = c.held;
        c.held = s;
        return output;
    }
    double heldL = leftOf(c.held);
    double heldR = rightOf(c.held);
    const double left = clipStep(leftOf(samples), outGain, heldL, c.overPosL, c.overNegL);
    const double right = clipStep(rightOf(samples), outGain, heldR, c.overPosR, c.overNegR);
    c.held = pairOf(heldL, heldR);
    return pairOf(left, right);
}
#endif

}  // namespace
