// The block driver: per-block values first, then the frames through the instance's kernel;
// the bypass around it.
#include <cmath>
#include <limits>
#include <type_traits>

#include "BlockValues.h"
#include "SignalKernels.h"
#include "Zalvo.h"

void Zalvo::process(const float* const* inputs, float* const* outputs, int frames)
{
    processBlock(inputs, outputs, frames);
}

void Zalvo::process(const double* const* inputs, double* const* outputs, int frames)
{
    processBlock(inputs, outputs, frames);
}

template <typename Sample>
void Zalvo::processBlock(const Sample* const* inputs, Sample* const* outputs, int frames)
{
    const bool usable = frames > 0 && inputs && outputs && inputs[0] && inputs[1] &&
        outputs[0] && outputs[1];
    if (bypass() && usable) {
        runBypassed(inputs, outputs, frames);
        return;
    }
    // Read before the effect writes: the host may process in place.
    const double lastLeft = usable ? inputs[0][frames - 1] : previousInput[0];
    const double lastRight = usable ? inputs[1][frames - 1] : previousInput[1];
    runEffect(inputs, outputs, frames);
    previousInput[0] = lastLeft;
    previousInput[1] = lastRight;
}

template <typename Sample>
void Zalvo::runEffect(const Sample* const* inputs, Sample* const* outputs, int frames)
{
    const float blockRate = sampleRate();
    if (!derivedFrom(rateValues, blockRate))
        rateValues = deriveRateValues(blockRate);
    const BlockValues block = deriveBlockValues(
        rateValues, values[kHigh].load(std::memory_order_relaxed),
        values[kHMid].load(std::memory_order_relaxed),
        values[kLMid].load(std::memory_order_relaxed),
        values[kBass].load(std::memory_order_relaxed),
        values[kOut].load(std::memory_order_relaxed));
    signal.hMidSplit.drive = block.hMidDrive;
    signal.lMidSplit.drive = block.lMidDrive;
    signal.bassSplit.drive = block.bassDrive;
    signal.hMidSplit.coeff = block.hMidCoeff;
    signal.lMidSplit.coeff = block.lMidCoeff;
    signal.bassSplit.coeff = block.bassCoeff;

    if (frames <= 0 || !inputs || !outputs || !inputs[0] || !inputs[1] || !outputs[0] ||
        !outputs[1])
        return;

    // Absurd input can overflow the curves; a poisoned history would otherwise silence the
    // track for good. Finite state is never touched. The kernel tells whether what it stored
    // is finite, from its own registers: the rest of the state was finite when the block
    // began (construction and reset leave zeros, and every block ends here), and the
    // coefficients and drives set above are finite for every rate and control.
    if (!kernel->run(block, signal,
                     KernelBuffers<Sample>{inputs[0], inputs[1], outputs[0], outputs[1], frames}))
        resetSignal();
}

// The output is the input one frame late; the effect runs on the same input into scratch
// space, as pieces of a block would, so that its state goes on as if never bypassed.
template <typename Sample>
void Zalvo::runBypassed(const Sample* const* inputs, Sample* const* outputs, int frames)
{
    for (int done = 0; done < frames; done += kScratchFrames) {
        const int count = frames - done < kScratchFrames ? frames - done : kScratchFrames;
        const Sample* in[2] = {inputs[0] + done, inputs[1] + done};
        Sample* unheard[2];
        if constexpr (std::is_same_v<Sample, float>) {
            unheard[0] = scratch32[0];
            unheard[1] = scratch32[1];
        } else {
            unheard[0] = scratch64[0];
            unheard[1] = scratch64[1];
        }
        runEffect(in, unheard, count);
        // Frame by frame, both inputs before either output: a host processing in place may
        // hand the same buffer twice, or the outputs swapped onto the inputs.
        for (int frame = 0; frame < count; ++frame) {
            const double input[2] = {in[0][frame], in[1][frame]};
            for (int channel = 0; channel < 2; ++channel) {
                const double delayed = previousInput[channel];
                // Not finite, or held from a 64-bit block and too large for a float: silence.
                const bool fits = std::fabs(delayed) <= std::numeric_limits<Sample>::max();
                outputs[channel][done + frame] = static_cast<Sample>(fits ? delayed : 0.0);
                previousInput[channel] = input[channel];
            }
        }
    }
}

void Zalvo::resetSignal()
{
    forEachNumber(signal, [](const char*, auto& value) {
        if constexpr (!std::is_same_v<std::remove_reference_t<decltype(value)>, std::uint32_t>)
            value = {};
    });
}
