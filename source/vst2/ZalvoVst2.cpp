/*
 * Answers a VST 2.4 host by passing its calls to the effect that each instance owns. The
 * constructor records in the base what the host is to know, then gives the effect its first sample
 * rate. Audio of either width and parameter values go straight to the effect, while names and
 * labels come from the parameter table after an index check. State travels as a chunk whose bytes
 * the effect writes and reads; the program name is kept here, outside that chunk.
 */
#include "ZalvoVst2.h"

#include <cstring>

#include "Text.h"

namespace {

constexpr char kEffectName[] = "Zalvo";
constexpr char kVendorName[] = "kordavelle";
constexpr char kProductName[] = "kordavelle Zalvo";
constexpr VstInt32 kVendorVersion = 1000;
// Hosts recognise a VST 2.4 plugin by this number, so changing it would make saved projects lose
// the plugin.
constexpr VstInt32 kUniqueId = fourCharCode('z', 'l', 'v', 'o');
constexpr VstInt32 kProgramCount = 0;
constexpr char kDefaultProgramName[] = "Default";
// What canDo answers yes to; everything else is a no.
constexpr const char* kCapabilities[] = {"plugAsChannelInsert", "plugAsSend", "x2in2out"};

// The host's text fields, their room with the NUL.
constexpr int kParameterTextRoom = kVstMaxParamStrLen + 1;
constexpr int kProgramNameRoom = kVstMaxProgNameLen + 1;

}  // namespace

AudioEffect* createEffectInstance(audioMasterCallback audioMaster)
{
    return new ZalvoVst2(audioMaster);  // null when there is no memory
}

ZalvoVst2::ZalvoVst2(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kProgramCount, kParamCount), effect(), chunkBuffer()
{
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kUniqueId);
    canProcessReplacing(true);
    canDoubleReplacing(true);
    // Makes the host save and restore through getChunk and setChunk instead of value by value.
    programsAreChunks(true);
    setInitialDelay(Zalvo::kLatencyFrames);
    // The effect gets the base's rate now, so it has one even before the host calls setSampleRate.
    effect.setSampleRate(getSampleRate());
    copyText(programName, kDefaultProgramName);
}

ZalvoVst2::~ZalvoVst2() = default;

void ZalvoVst2::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames)
{
    effect.process(inputs, outputs, sampleFrames);
}

void ZalvoVst2::processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames)
{
    effect.process(inputs, outputs, sampleFrames);
}

void ZalvoVst2::setParameter(VstInt32 index, float value) { effect.setParameter(index, value); }

float ZalvoVst2::getParameter(VstInt32 index) { return effect.parameter(index); }

void ZalvoVst2::setSampleRate(float newRate)
{
    // Both need the new rate: the base for what getSampleRate reports, the effect for its
    // processing.
    AudioEffectX::setSampleRate(newRate);
    effect.setSampleRate(newRate);
}

void ZalvoVst2::setProgramName(const char* name) { copyText(programName, name); }

void ZalvoVst2::getProgramName(char* name) { copyText(name, programName, kProgramNameRoom); }

void ZalvoVst2::getParameterLabel(VstInt32 index, char* label)
{
    if (isParameter(index))
        copyText(label, kParameters[index].label, kParameterTextRoom);
}

void ZalvoVst2::getParameterDisplay(VstInt32 index, char* text)
{
    if (!isParameter(index))
        return;
    // The text is made in a buffer of the size displayText works with, then copied within the room
    // of the host's field.
    char display[kDisplayTextSize];
    displayText(getParameter(index), display);
    copyText(text, display, kParameterTextRoom);
}

void ZalvoVst2::getParameterName(VstInt32 index, char* text)
{
    if (isParameter(index))
        copyText(text, kParameters[index].name, kParameterTextRoom);
}

VstInt32 ZalvoVst2::getChunk(void** data, bool /*isPreset: banks and programs are the same*/)
{
    // Each call refreshes the same buffer, so a pointer from an earlier call sees the new bytes.
    effect.saveState(chunkBuffer);
    *data = chunkBuffer;
    return Zalvo::kStateSize;
}

VstInt32 ZalvoVst2::setChunk(void* data, VstInt32 byteSize, bool /*isPreset*/)
{
    // A short chunk is not ours: reading five values would run past the host's data.
    if (!data || byteSize < Zalvo::kStateSize)
        return 0;
    // Only the first kStateSize bytes are taken, so a longer chunk loads and its remainder is
    // ignored.
    unsigned char bytes[Zalvo::kStateSize];
    std::memcpy(bytes, data, sizeof bytes);
    effect.loadState(bytes);
    return 0;
}

bool ZalvoVst2::getEffectName(char* name)
{
    copyText(name, kEffectName, kVstMaxEffectNameLen + 1);
    return true;
}

bool ZalvoVst2::getVendorString(char* text)
{
    copyText(text, kVendorName, kVstMaxVendorStrLen + 1);
    return true;
}

bool ZalvoVst2::getProductString(char* text)
{
    copyText(text, kProductName, kVstMaxProductStrLen + 1);
    return true;
}

VstInt32 ZalvoVst2::getVendorVersion() { return kVendorVersion; }

VstInt32 ZalvoVst2::canDo(const char* text)
{
    for (const char* capability : kCapabilities)
        if (std::strcmp(text, capability) == 0)
            return 1;
    // In VST 2.4, -1 is a definite no, whereas 0 would mean "don't know".
    return -1;
}

VstPlugCategory ZalvoVst2::getPlugCategory() { return kPlugCategEffect; }
