// The base of every effect: it owns the AEffect record, turns the host's plain C calls
// into virtual operations and answers every request the effect does not handle, through one
// table of requests (AudioEffect.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>

#include "AEffect.h"

class AudioEffect {
public:
    static constexpr float kDefaultSampleRate = 44100.0f;
    static constexpr VstInt32 kDefaultBlockSize = 1024;

    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    virtual ~AudioEffect() = default;

    // Instances live on the C heap: the library carries no C++ run time, whose allocation
    // would throw. Declared noexcept, so that a creation that finds no memory gives null
    // (and runs no constructor) instead.
    static void* operator new(std::size_t size) noexcept { return std::malloc(size); }
    static void operator delete(void* memory) noexcept { std::free(memory); }
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // One host request. Every opcode, known or not, answers; unknown ones answer 0.
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames);
    virtual void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames);
    virtual void setParameter(VstInt32 index, float value);
    virtual float getParameter(VstInt32 index);
    virtual void setProgram(VstInt32 program) { curProgram = program; }
    virtual VstInt32 getProgram() { return curProgram; }
    virtual void setProgramName(const char* name);
    virtual void getProgramName(char* name);
    virtual void getParameterLabel(VstInt32 index, char* label);
    virtual void getParameterDisplay(VstInt32 index, char* text);
    virtual void getParameterName(VstInt32 index, char* text);
    virtual VstInt32 getChunk(void** data, bool isPreset);
    virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset);
    virtual void setSampleRate(float newRate)
    {
        sampleRate.store(newRate, std::memory_order_relaxed);
    }
    virtual void setBlockSize(VstInt32 newSize) { blockSize = newSize; }
    virtual void suspend() {}
    virtual void resume() {}

    virtual bool getEffectName(char*) { return false; }
    virtual bool getVendorString(char*) { return false; }
    virtual bool getProductString(char*) { return false; }
    virtual VstInt32 getVendorVersion() { return 0; }
    // 1 yes, -1 no, 0 don't know.
    virtual VstInt32 canDo(const char*) { return 0; }
    virtual VstPlugCategory getPlugCategory() { return kPlugCategUnknown; }

    AEffect* getAeffect() { return &cEffect; }
    float getSampleRate() const { return sampleRate.load(std::memory_order_relaxed); }
    VstInt32 getBlockSize() const { return blockSize; }

protected:
    void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
    void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
    void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    void setInitialDelay(VstInt32 delay) { cEffect.initialDelay = delay; }
    void canProcessReplacing(bool state) { setFlag(effFlagsCanReplacing, state); }
    void canDoubleReplacing(bool state) { setFlag(effFlagsCanDoubleReplacing, state); }
    void programsAreChunks(bool state) { setFlag(effFlagsProgramChunks, state); }
    void isSynth(bool state) { setFlag(effFlagsIsSynth, state); }
    void setFlag(VstInt32 flag, bool state);

    audioMasterCallback audioMaster;
    // Set by the host's requests, read by the audio thread at every block.
    std::atomic<float> sampleRate{kDefaultSampleRate};
    VstInt32 blockSize = kDefaultBlockSize;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 curProgram = 0;
    AEffect cEffect{};

private:
    // What a request's answer gets of the host's call besides the opcode.
    struct RequestArguments {
        VstInt32 index;
        VstIntPtr value;
        void* ptr;
        float opt;
        char* text() const { return static_cast<char*>(ptr); }
    };
    struct Request;
    static const Request kRequests[];
};

// Defined by the effect: builds one instance or gives null. The entry point calls it.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster);
