// Output gain, the hard limit and the soft clipper. The clipper works one sample behind:
// it emits the sample stored in the previous frame, reshaped toward the threshold once the
// sample now arriving shows whether the stored one went over.
#pragma once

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

// One channel, one frame; returns the channel's output value.
inline double clipOutput(double sample, double outGain, int clipSpan, double& held,
                         double (&slots)[kClipSlotCount], bool& overPos, bool& overNeg)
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

    slots[clipSpan] = s;
    const double output = held;
    for (int k = clipSpan; k >= 1; --k)
        slots[k - 1] = slots[k];
    held = slots[0];
    return output;
}
