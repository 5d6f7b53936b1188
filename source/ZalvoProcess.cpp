// The block driver: per-block values first, then every frame through guard, six
// split-shape-sum stages, clipper and (32-bit only) dither.
#include <cmath>
#include <type_traits>

#include "BandShaping.h"
#include "BlockValues.h"
#include "NoiseSource.h"
#include "SignalKernels.h"
#include "Zalvo.h"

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
    const float sampleRate = getSampleRate();
    if (!derivedFrom(rateValues, sampleRate))
        rateValues = deriveRateValues(sampleRate);
    const BlockValues block = deriveBlockValues(
        rateValues, paramHigh.load(std::memory_order_relaxed),
        paramHMid.load(std::memory_order_relaxed), paramLMid.load(std::memory_order_relaxed),
        paramBass.load(std::memory_order_relaxed), paramOut.load(std::memory_order_relaxed));
    signal.hMidSplit.drive = block.hMidDrive;
    signal.lMidSplit.drive = block.lMidDrive;
    signal.bassSplit.drive = block.bassDrive;
    signal.hMidSplit.coeff = block.hMidCoeff;
    signal.lMidSplit.coeff = block.lMidCoeff;
    signal.bassSplit.coeff = block.bassCoeff;

    if (sampleFrames <= 0 || !inputs || !outputs || !inputs[0] || !inputs[1] || !outputs[0] ||
        !outputs[1])
        return;

    const KernelBuffers<Sample> buffers{inputs[0], inputs[1], outputs[0], outputs[1],
                                        static_cast<int>(sampleFrames)};
    switch (kernel) {
    case SignalKernel::sse2:
        runSse2Kernel(block, signal, buffers);
        break;
    case SignalKernel::avx2:
        runAvx2Kernel(block, signal, buffers);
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
    SignalState& state = signal;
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
}

bool Zalvo::signalStateIsFinite() const
{
    bool finite = true;
    forEachNumber(signal, [&finite](const char*, auto value) {
        if constexpr (std::is_floating_point_v<decltype(value)>)
            finite = finite && std::isfinite(value);
    });
    return finite;
}

// Back to the state of construction, except the noise, which runs on.
void Zalvo::resetSignalState()
{
    forEachNumber(signal, [](const char*, auto& value) {
        if constexpr (!std::is_same_v<std::remove_reference_t<decltype(value)>, std::uint32_t>)
            value = {};
    });
}
