// Zalvo through the VST 2.4 interface: the base's record and requests, answered by the
// effect it owns and by the parameter table.
#pragma once

#include "AudioEffectX.h"
#include "Zalvo.h"

class ZalvoVst2 : public AudioEffectX {
public:
    explicit ZalvoVst2(audioMasterCallback audioMaster);
    ~ZalvoVst2() override;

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
    void setSampleRate(float newRate) override;

    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;
    VstInt32 canDo(const char* text) override;
    VstPlugCategory getPlugCategory() override;

private:
    friend class ZalvoTestAccess;  // lets tests reach the effect and the program name

    Zalvo effect;

    char programName[kVstMaxProgNameLen + 1];

    // The block handed out by getChunk: the instance's own, valid for its whole life.
    unsigned char chunkBuffer[Zalvo::kStateSize];
};
