// Zalvo: a stereo four-band saturating equaliser. This class is the host binding; the
// signal path lives in the small headers it includes and in ZalvoProcess.cpp.
#pragma once

#include <atomic>

#include "AudioEffectX.h"
#include "SignalKernels.h"
#include "SignalState.h"

enum ZalvoParameter : VstInt32 { kHigh = 0, kHMid, kLMid, kBass, kOut, kParamCount };

constexpr VstInt32 kProgramCount = 0;
constexpr VstInt32 kChunkSize = kParamCount * 4;
// The clipper emits each sample one frame late; hosts compensate what we report.
constexpr VstInt32 kLatencyFrames = 1;

class Zalvo : public AudioEffectX {
public:
    explicit Zalvo(audioMasterCallback audioMaster);
    ~Zalvo() override;

    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) override;

    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void setProgramName(const char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    VstInt32 getChunk(void** data, bool isPreset) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;

    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;
    VstInt32 canDo(const char* text) override;
    VstPlugCategory getPlugCategory() override;

private:
    friend class ZalvoTestAccess;  // lets tests read the signal state

    template <typename Sample>
    void processBlock(Sample** inputs, Sample** outputs, VstInt32 sampleFrames);
    template <typename Sample>
    void referenceFrames(const BlockValues& block, const KernelBuffers<Sample>& buffers);
    bool signalStateIsFinite() const;
    void resetSignalState();
    std::atomic<float>* parameterField(VstInt32 index);

    char programName[kVstMaxProgNameLen + 1];

    // Written by the host's user-interface thread, read by the audio thread.
    std::atomic<float> paramHigh;
    std::atomic<float> paramHMid;
    std::atomic<float> paramLMid;
    std::atomic<float> paramBass;
    std::atomic<float> paramOut;
    static_assert(std::atomic<float>::is_always_lock_free);

    // Filters, clipper and noise: set at construction, changed only by the processing calls.
    SignalState signal;

    // The values of the sample rate the last block ran at; the processing calls' own.
    RateValues rateValues;

    // The block handed out by getChunk: the instance's own, valid for its whole life.
    unsigned char chunkBuffer[kChunkSize];

    // Which frame loop runs; all compute the same bits (tests may switch it between blocks).
    SignalKernel kernel = bestSignalKernel();
};
