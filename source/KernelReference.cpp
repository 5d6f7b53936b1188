// The reference kernel: the frame loop through guard, six split-shape-sum stages, clipper and
// (32-bit only) dither.
#include <type_traits>

#include "BandShaping.h"
#include "BlockValues.h"
#include "NoiseSource.h"
#include "SignalKernels.h"
#include "SoftClipper.h"

// The reference: the frame loop exactly as the signal path is defined, one DSP helper per
// step. Every other kernel is checked against it bit for bit.
namespace {

template <typename Sample>
bool referenceFrames(const BlockValues& block, SignalState& state,
                     const KernelBuffers<Sample>& buffers)
{
    const Sample* inL = buffers.inL;
    const Sample* inR = buffers.inR;
    Sample* outL = buffers.outL;
    Sample* outR = buffers.outR;

    for (int frame = 0; frame < buffers.frames; ++frame) {
        // Both inputs are read before either output is written: buffers may be shared.
        double left = guardInput(static_cast<double>(inL[frame]), state.noiseL);
        double right = guardInput(static_cast<double>(inR[frame]), state.noiseR);

        for (int stage = 0; stage < kStageCount; ++stage) {
            double highL;
            double highR;
            splitStage(stage, left, right, state.hMidSplit, state.lMidSplit, state.bassSplit,
                       highL, highR);
            shapeAndSum(highL, highR, block.highDrive, block.highWet, block.highDry,
                        state.hMidSplit, state.lMidSplit, state.bassSplit, left, right);
        }

        left = clipOutput(left, block.outGain, block.clipSpan, state.clipHeldL,
                          state.clipSlotsL, state.overPosL, state.overNegL);
        right = clipOutput(right, block.outGain, block.clipSpan, state.clipHeldR,
                           state.clipSlotsR, state.overPosR, state.overNegR);

        if constexpr (std::is_same_v<Sample, float>) {
            left = ditherOutput(left, state.noiseL);
            right = ditherOutput(right, state.noiseR);
        } else {
            advanceNoise(state.noiseL);
            advanceNoise(state.noiseR);
        }

        outL[frame] = static_cast<Sample>(finiteOrZero(left));
        outR[frame] = static_cast<Sample>(finiteOrZero(right));
    }
    return everyNumberFinite(state);
}

}  // namespace

bool runReferenceKernel(const BlockValues& block, SignalState& state,
                        const KernelBuffers<float>& buffers)
{
    return referenceFrames(block, state, buffers);
}

bool runReferenceKernel(const BlockValues& block, SignalState& state,
                        const KernelBuffers<double>& buffers)
{
    return referenceFrames(block, state, buffers);
}
