// The block driver: per-block values first, then every frame through guard, six
// split-shape-sum stages, clipper and (32-bit only) dither.
#include <cmath>
#include <type_traits>

#include "BandShaping.h"
#include "BlockValues.h"
#include "NoiseSource.h"
#include "SignalKernels.h"
#include "Zalvo.h"

namespace {

bool allFinite(const double* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

bool isFinite(const BandFilter& split)
{
    return allFinite(split.memory, kStageCount * kMemoriesPerStage) && std::isfinite(split.bandL) &&
           std::isfinite(split.bandR) && std::isfinite(split.slope);
}

void clearMemories(BandFilter& split)
{
    for (double& memory : split.memory)
        memory = 0.0;
    split.bandL = 0.0;
    split.bandR = 0.0;
    split.slope = 0.0;
}

}  // namespace

bool signalKernelRuns(SignalKernel kernel)
{
    switch (kernel) {
    case SignalKernel::reference:
    case SignalKernel::sse2:
        return true;
    case SignalKernel::avx2:
        __builtin_cpu_init();  // we may run before the run time's own constructors
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }
    return false;
}

const char* signalKernelName(SignalKernel kernel)
{
    switch (kernel) {
    case SignalKernel::reference:
        return "reference";
    case SignalKernel::sse2:
        return "sse2";
    case SignalKernel::avx2:
        return "avx2";
    }
    return "unknown";
}

SignalKernel bestSignalKernel()
{
    return signalKernelRuns(SignalKernel::avx2) ? SignalKernel::avx2 : SignalKernel::sse2;
}

void Zalvo::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames)
{
    processBlock(inputs, outputs, sampleFrames);
}

void Zalvo::processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames)
{
    processBlock(inputs, outputs, sampleFrames);
}

template <typename Sample>
void Zalvo::processBlock(Sample** inputs, Sample** outputs, VstInt32 sampleFrames)
{
    const BlockValues block = deriveBlockValues(
        getSampleRate(), paramHigh.load(std::memory_order_relaxed),
        paramHMid.load(std::memory_order_relaxed), paramLMid.load(std::memory_order_relaxed),
        paramBass.load(std::memory_order_relaxed), paramOut.load(std::memory_order_relaxed));
    hMidSplit.drive = block.hMidDrive;
    lMidSplit.drive = block.lMidDrive;
    bassSplit.drive = block.bassDrive;
    hMidSplit.coeff = block.hMidCoeff;
    lMidSplit.coeff = block.lMidCoeff;
    bassSplit.coeff = block.bassCoeff;

    if (sampleFrames <= 0 || !inputs || !outputs || !inputs[0] || !inputs[1] || !outputs[0] ||
        !outputs[1])
        return;

    const KernelBuffers<Sample> buffers{inputs[0], inputs[1], outputs[0], outputs[1],
                                        static_cast<int>(sampleFrames)};
    switch (kernel) {
    case SignalKernel::sse2:
        runSse2Kernel(block, kernelState(), buffers);
        break;
    case SignalKernel::avx2:
        runAvx2Kernel(block, kernelState(), buffers);
        break;
    default:
        referenceFrames(block, buffers);
        break;
    }

    // Absurd input can overflow the curves; a poisoned history would otherwise silence the
    // track for good. Finite state is never touched.
    if (!signalStateIsFinite())
        resetSignalState();
}

// The reference: the frame loop exactly as the signal path is defined, one DSP helper per
// step. Every other kernel is checked against it bit for bit.
template <typename Sample>
void Zalvo::referenceFrames(const BlockValues& block, const KernelBuffers<Sample>& buffers)
{
    const Sample* inL = buffers.inL;
    const Sample* inR = buffers.inR;
    Sample* outL = buffers.outL;
    Sample* outR = buffers.outR;

    for (int frame = 0; frame < buffers.frames; ++frame) {
        // Both inputs are read before either output is written: buffers may be shared.
        double left = guardInput(static_cast<double>(inL[frame]), noiseL);
        double right = guardInput(static_cast<double>(inR[frame]), noiseR);

        for (int stage = 0; stage < kStageCount; ++stage) {
            double highL;
            double highR;
            splitStage(stage, left, right, hMidSplit, lMidSplit, bassSplit, highL, highR);
            shapeAndSum(highL, highR, block.highDrive, block.highWet, block.highDry, hMidSplit,
                        lMidSplit, bassSplit, left, right);
        }

        left = clipOutput(left, block.outGain, block.clipSpan, clipHeldL, clipSlotsL, overPosL,
                          overNegL);
        right = clipOutput(right, block.outGain, block.clipSpan, clipHeldR, clipSlotsR,
                           overPosR, overNegR);

        if constexpr (std::is_same_v<Sample, float>) {
            left = ditherOutput(left, noiseL);
            right = ditherOutput(right, noiseR);
        } else {
            advanceNoise(noiseL);
            advanceNoise(noiseR);
        }

        outL[frame] = static_cast<Sample>(finiteOrZero(left));
        outR[frame] = static_cast<Sample>(finiteOrZero(right));
    }
}

KernelState Zalvo::kernelState()
{
    return KernelState{&hMidSplit,
                       &lMidSplit,
                       &bassSplit,
                       {&clipHeldL, &clipSlotsL, &overPosL, &overNegL},
                       {&clipHeldR, &clipSlotsR, &overPosR, &overNegR},
                       &noiseL,
                       &noiseR};
}

bool Zalvo::signalStateIsFinite() const
{
    return isFinite(hMidSplit) && isFinite(lMidSplit) && isFinite(bassSplit) &&
           std::isfinite(clipHeldL) && std::isfinite(clipHeldR) &&
           allFinite(clipSlotsL, kClipSlotCount) && allFinite(clipSlotsR, kClipSlotCount);
}

void Zalvo::resetSignalState()
{
    clearMemories(hMidSplit);
    clearMemories(lMidSplit);
    clearMemories(bassSplit);
    clipHeldL = 0.0;
    clipHeldR = 0.0;
    for (int slot = 0; slot < kClipSlotCount; ++slot) {
        clipSlotsL[slot] = 0.0;
        clipSlotsR[slot] = 0.0;
    }
    overPosL = overNegL = overPosR = overNegR = false;
}
