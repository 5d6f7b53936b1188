// The interchangeable implementations of one block's frame loop. Every kernel computes the
// same bits as the reference frame loop and leaves the instance's signal fields exactly as it
// would, so the kernel may change from one block to the next.
#pragma once

#include <cstdint>

#include "BandFilter.h"
#include "BlockValues.h"
#include "SoftClipper.h"

enum class SignalKernel : unsigned char {
    reference,  // the plain frame loop over the DSP headers: the definition of the result
    sse2,       // every x86 processor, both widths
    avx2,       // x86-64 with AVX2 and FMA
};

// The fastest kernel this processor runs; chosen once per instance.
SignalKernel bestSignalKernel();
bool signalKernelRuns(SignalKernel kernel);
const char* signalKernelName(SignalKernel kernel);

struct ClipperChannel {
    double* held;
    double* slots;  // kClipSlotCount values
    bool* overPos;
    bool* overNeg;
};

// The instance's fields that a block reads and leaves behind: nothing else persists.
struct KernelState {
    BandFilter* hMidSplit;
    BandFilter* lMidSplit;
    BandFilter* bassSplit;
    ClipperChannel clipL;
    ClipperChannel clipR;
    std::uint32_t* noiseL;
    std::uint32_t* noiseR;
};

// A block as the host hands it over: left and right, frames > 0, pointers valid.
template <typename Sample>
struct KernelBuffers {
    const Sample* inL;
    const Sample* inR;
    Sample* outL;
    Sample* outR;
    int frames;
};

void runSse2Kernel(const BlockValues& block, const KernelState& state,
                   const KernelBuffers<float>& buffers);
void runSse2Kernel(const BlockValues& block, const KernelState& state,
                   const KernelBuffers<double>& buffers);
#if ZALVO_HAS_AVX2_KERNEL
void runAvx2Kernel(const BlockValues& block, const KernelState& state,
                   const KernelBuffers<float>& buffers);
void runAvx2Kernel(const BlockValues& block, const KernelState& state,
                   const KernelBuffers<double>& buffers);
#endif
