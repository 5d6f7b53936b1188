// Zalvo: a stereo four-band saturating equaliser. This class is the effect itself, knowing
// no plug-in interface: its parameters, its saved state, its processing of 32- and 64-bit
// blocks, its latency and tail. Each interface is a thin binding that owns one. The signal
// path lives in the small headers it includes, in ZalvoProcess.cpp and in the kernels.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Parameters.h"
#include "SignalKernels.h"
#include "SignalState.h"

class Zalvo {
public:
    // The clipper emits each sample one frame late; hosts compensate what we report.
    static constexpr int kLatencyFrames = 1;
    // Five little-endian floats in parameter order, no header (the VST 2.4 chunk).
    static constexpr int kStateSize = kParamCount * 4;
    static constexpr float kDefaultSampleRate = 44100.0f;

    // The default values; the noise seeds are drawn from the C library's rand().
    Zalvo();

    // Any float, stored as given (the audio reads a value below 0 or not finite as 0, as a
    // VST 2.4 host's setParameter delivers it); an index outside the parameters is ignored.
    // Safe against process() on another thread.
    void setParameter(int index, float value);
    float parameter(int index) const;  // 0 outside the parameters

    // Read once at the start of every block; safe against process() on another thread.
    void setSampleRate(float rate);
    float sampleRate() const;

    // One block; the values and the rate are read once at its start. Each frame's inputs
    // are read before its outputs are written, so the host may alias buffers. With a null
    // pointer or no frames nothing is processed.
    void process(const float* const* inputs, float* const* outputs, int frames);
    void process(const double* const* inputs, double* const* outputs, int frames);

    // Bypassed, the output is the input one frame late (the latency hosts compensate) and the
    // effect runs on unheard, so switching back continues where it would be. Read once at
    // the start of every block; safe against process() on another thread (a state load sets
    // it from the host's user-interface thread).
    void setBypass(bool on);
    bool bypass() const;

    void saveState(unsigned char (&bytes)[kStateSize]) const;
    // Each value clamped to its range; a value that is not a number keeps its setting.
    void loadState(const unsigned char (&bytes)[kStateSize]);

    // The frames of output still to come once the input stops: the latency and the filters'
    // ring-out at the rate the audio runs at, at most the largest count a 32-bit answer
    // holds (reached only at absurd rates, above 4e11 Hz).
    std::uint32_t tailFrames() const;

    // Filters and clipper back to the state of construction; the noise runs on.
    void resetSignal();

    // On the C heap: the plug-in libraries carry no C++ run time, and a creation that finds
    // no memory gives null.
    static void* operator new(std::size_t size) noexcept { return std::malloc(size); }
    static void operator delete(void* memory) noexcept { std::free(memory); }

private:
    friend class ZalvoTestAccess;  // lets tests read the signal state and pick the kernel

    template <typename Sample>
    void processBlock(const Sample* const* inputs, Sample* const* outputs, int frames);
    template <typename Sample>
    void runEffect(const Sample* const* inputs, Sample* const* outputs, int frames);
    template <typename Sample>
    void runBypassed(const Sample* const* inputs, Sample* const* outputs, int frames);

    // Written by the host's user-interface thread, read by the audio thread.
    std::atomic<float> values[kParamCount];
    std::atomic<float> rate{kDefaultSampleRate};
    static_assert(std::atomic<float>::is_always_lock_free);

    // Filters, clipper and noise: set at construction, changed only by the processing calls.
    SignalState signal;

    // The values of the sample rate the last block ran at; the processing calls' own.
    RateValues rateValues;

    // Which frame loop runs; all compute the same bits (tests may switch it between blocks).
    const SignalKernelInfo* kernel = &bestSignalKernel();

    // The bypass switch: set from either thread, read once a block.
    std::atomic<bool> bypassed{false};
    static_assert(std::atomic<bool>::is_always_lock_free);

    // The audio thread's own: the input one frame back per channel.
    double previousInput[2] = {0.0, 0.0};

    // A bypassed block still runs the effect, into this scratch space, piece by piece.
    static constexpr int kScratchFrames = 256;
    float scratch32[2][kScratchFrames];
    double scratch64[2][kScratchFrames];
};
