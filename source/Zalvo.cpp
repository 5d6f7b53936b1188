/*
 * Answers the host's calls about the effect: creation, parameters, saved state, names and
 * capabilities; the audio itself runs in processBlock. The parameter values sit in atomics that
 * parameterField finds by index. The display and chunk calls reach them through getParameter and
 * setParameter, so they work on the same values that the next block loads.
 */
#include "Zalvo.h"

#include "StateChunk.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr char kEffectName[] = "Zalvo";
constexpr char kVendorName[] = "kordavelle";
constexpr char kProductName[] = "kordavelle Zalvo";
constexpr VstInt32 kVendorVersion = 1000;
constexpr VstInt32 kUniqueId = fourCharCode('z', 'l', 'v', 'o');
constexpr char kDefaultProgramName[] = "Default";
constexpr float kDefaultBand = 0.5f;
constexpr float kDefaultOut = 1.0f;
// Indexed by ZalvoParameter, so the order must follow that enum. Five chars hold four letters and
// the closing NUL.
constexpr char kParameterNames[kParamCount][5] = {"High", "HMid", "LMid", "Bass", "Out"};
// What canDo answers yes to; everything else is a no.
constexpr const char* kCapabilities[] = {"plugAsChannelInsert", "plugAsSend", "x2in2out"};

// Seeds below this would start the xorshift sequence in a long run of tiny values.
constexpr std::uint32_t kMinimumNoiseSeed = 16386;

std::uint32_t drawNoiseSeed()
{
    std::uint32_t seed = 1;
    // Multiplying by 4294967295 negates modulo 2^32: a draw of 5 becomes 4294967291, and only a
    // draw of 0 stays below the minimum and is repeated. The start value of 1 forces a first draw.
    while (seed < kMinimumNoiseSeed)
        seed = static_cast<std::uint32_t>(std::rand()) * 4294967295u;
    return seed;
}

}  // namespace

AudioEffect* createEffectInstance(audioMasterCallback audioMaster)
{
    return new Zalvo(audioMaster);  // null when there is no memory
}

// The base class is built first, so getSampleRate can be asked here; processBlock derives the
// values again when the rate differs.
Zalvo::Zalvo(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kProgramCount, kParamCount),
      paramHigh(kDefaultBand),
      paramHMid(kDefaultBand),
      paramLMid(kDefaultBand),
      paramBass(kDefaultBand),
      paramOut(kDefaultOut),
      signal(),
      rateValues(deriveRateValues(getSampleRate())),
      chunkBuffer()
{
    signal.noiseL = drawNoiseSeed();
    signal.noiseR = drawNoiseSeed();  // after the left: the seeds are successive draws
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kUniqueId);
    canProcessReplacing(true);
    canDoubleReplacing(true);
    programsAreChunks(true);
    setInitialDelay(kLatencyFrames);
    copyText(programName, kDefaultProgramName, kVstMaxProgNameLen);
}

Zalvo::~Zalvo() = default;

// Null for an unknown index is the one range check the parameter methods share.
std::atomic<float>* Zalvo::parameterField(VstInt32 index)
{
    switch (index) {
    case kHigh:
        return &paramHigh;
    case kHMid:
        return &paramHMid;
    case kLMid:
        return &paramLMid;
    case kBass:
        return &paramBass;
    case kOut:
        return &paramOut;
    default:
        return nullptr;
    }
}

void Zalvo::setParameter(VstInt32 index, float value)
{
    // The value is stored unclamped. Relaxed order is enough because each parameter stands alone;
    // a block under way keeps the values it loaded at its start.
    if (std::atomic<float>* field = parameterField(index))
        field->store(value, std::memory_order_relaxed);
}

float Zalvo::getParameter(VstInt32 index)
{
    const std::atomic<float>* field = parameterField(index);
    return field ? field->load(std::memory_order_relaxed) : 0.0f;
}

void Zalvo::setProgramName(const char* name) { copyText(programName, name, kVstMaxProgNameLen); }

void Zalvo::getProgramName(char* name) { copyText(name, programName, kVstMaxProgNameLen); }

void Zalvo::getParameterLabel(VstInt32 index, char* label)
{
    if (parameterField(index))
        copyText(label, "", kVstMaxParamStrLen);
}

void Zalvo::getParameterDisplay(VstInt32 index, char* text)
{
    if (parameterField(index))
        float2string(getParameter(index), text, kVstMaxParamStrLen);
}

void Zalvo::getParameterName(VstInt32 index, char* text)
{
    // The check also keeps the index inside kParameterNames; an unknown one leaves the host's text
    // untouched.
    if (parameterField(index))
        copyText(text, kParameterNames[index], kVstMaxParamStrLen);
}

VstInt32 Zalvo::getChunk(void** data, bool /*isPreset: banks and programs are the same*/)
{
    // Each value takes four bytes at 4 * index, so Out (index 4) fills bytes 16 to 19 of 20.
    // Reordering the enum would change what saved states mean.
    for (VstInt32 index = 0; index < kParamCount; ++index)
        storeChunkValue(chunkBuffer + 4 * index, getParameter(index));
    *data = chunkBuffer;
    return kChunkSize;
}

VstInt32 Zalvo::setChunk(void* data, VstInt32 byteSize, bool /*isPreset*/)
{
    // A short chunk is not ours: reading five values would run past the host's data.
    if (!data || byteSize < kChunkSize)
        return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // A longer chunk is accepted and its extra bytes are ignored.
    for (VstInt32 index = 0; index < kParamCount; ++index) {
        const float loaded = loadChunkValue(bytes + 4 * index);
        setParameter(index, restoredChunkValue(loaded, getParameter(index)));
    }
    return 0;
}

bool Zalvo::getEffectName(char* name)
{
    copyText(name, kEffectName, kVstMaxEffectNameLen);
    return true;
}

bool Zalvo::getVendorString(char* text)
{
    copyText(text, kVendorName, kVstMaxVendorStrLen);
    return true;
}

bool Zalvo::getProductString(char* text)
{
    copyText(text, kProductName, kVstMaxProductStrLen);
    return true;
}

VstInt32 Zalvo::getVendorVersion() { return kVendorVersion; }

VstInt32 Zalvo::canDo(const char* text)
{
    // The match is exact, case included. In VST 2.4 -1 is a definite no, while 0 means don't know.
    for (const char* capability : kCapabilities)
        if (std::strcmp(text, capability) == 0)
            return 1;
    return -1;
}

VstPlugCategory Zalvo::getPlugCategory() { return kPlugCategEffect; }
