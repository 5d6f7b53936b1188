// The VST 2.4 binary contract: the record a host holds, the numbers it sends and the
// signatures it calls. Written from the published layout; nothing here is C++-specific
// on the host's side of the boundary.
#pragma once

#include <cstddef>
#include <cstdint>

using VstInt32 = std::int32_t;
using VstIntPtr = std::intptr_t;

// Declared ahead of its definition because the signatures below take a pointer to the record,
// while the record itself holds pointers of those types.
struct AEffect;

using audioMasterCallback = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                          VstIntPtr value, void* ptr, float opt);
using AEffectDispatcherProc = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                            VstIntPtr value, void* ptr, float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs,
                                    VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                          VstInt32 sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, VstInt32 index, float value);
using AEffectGetParameterProc = float (*)(AEffect* effect, VstInt32 index);

// Packs four characters into one integer with the first in the top byte, so 'V', 's', 't', 'P'
// gives 0x56737450 whatever the byte order of the machine.
constexpr VstInt32 fourCharCode(char a, char b, char c, char d)
{
    // A plain char may be signed, so going through unsigned char keeps a character of 0x80 or
    // above from sign-extending over the bytes above its own. The shifts are done unsigned because
    // such a character moved up by 24 bits would not fit a signed 32-bit integer.
    return static_cast<VstInt32>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                 static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

// Hosts look for this value in the first field to recognise a VST effect.
constexpr VstInt32 kEffectMagic = fourCharCode('V', 's', 't', 'P');
// Version 2.4 in decimal form, given as the answer to effGetVstVersion.
constexpr VstInt32 kVstVersion = 2400;

// Order and types of the fields fix the offsets asserted below, so a field can't be added,
// removed, moved or resized. Hosts read this memory directly, without asking the plug-in first.
struct AEffect {
    VstInt32 magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;  // the old accumulating call; kept callable, does nothing
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    // A combination of the effFlags bits below. It starts at zero in AudioEffect, so an effect has
    // to switch on each ability it offers.
    VstInt32 flags;
    VstIntPtr resvd1;  // the host's
    VstIntPtr resvd2;  // the host's
    // Latency in samples, which hosts use to keep tracks aligned.
    VstInt32 initialDelay;
    VstInt32 realQualities;
    VstInt32 offQualities;
    float ioRatio;
    void* object;  // the plug-in's instance
    void* user;    // the host's
    // Hosts use this to find the plug-in again when a saved project loads, so a released effect
    // has to keep its number.
    VstInt32 uniqueID;
    VstInt32 version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Reserved space that brings the record to its agreed size. AudioEffect value-initialises the
    // record, which leaves these bytes zero.
    char future[56];
};

// Hosts were compiled against exactly this layout; a mismatch is silent memory corruption.
#if INTPTR_MAX == INT64_MAX
static_assert(offsetof(AEffect, magic) == 0);
// The pointer needs 8-byte alignment, so four bytes of padding follow the 4-byte magic.
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56);
// The flags end at 60 and the next pointer-sized field moves up to 64, the second and last gap in
// this layout.
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, resvd2) == 72);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, realQualities) == 84);
static_assert(offsetof(AEffect, offQualities) == 88);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(offsetof(AEffect, future) == 136);
// 136 + 56 = 192, already a multiple of 8, so no padding is added at the end.
static_assert(sizeof(AEffect) == 192);
#elif INTPTR_MAX == INT32_MAX
static_assert(offsetof(AEffect, magic) == 0);
// With 4-byte pointers every field before future takes four bytes, so this layout has no gaps.
static_assert(offsetof(AEffect, dispatcher) == 4);
static_assert(offsetof(AEffect, process) == 8);
static_assert(offsetof(AEffect, setParameter) == 12);
static_assert(offsetof(AEffect, getParameter) == 16);
static_assert(offsetof(AEffect, numPrograms) == 20);
static_assert(offsetof(AEffect, numParams) == 24);
static_assert(offsetof(AEffect, numInputs) == 28);
static_assert(offsetof(AEffect, numOutputs) == 32);
static_assert(offsetof(AEffect, flags) == 36);
static_assert(offsetof(AEffect, resvd1) == 40);
static_assert(offsetof(AEffect, resvd2) == 44);
static_assert(offsetof(AEffect, initialDelay) == 48);
static_assert(offsetof(AEffect, realQualities) == 52);
static_assert(offsetof(AEffect, offQualities) == 56);
static_assert(offsetof(AEffect, ioRatio) == 60);
static_assert(offsetof(AEffect, object) == 64);
static_assert(offsetof(AEffect, user) == 68);
static_assert(offsetof(AEffect, uniqueID) == 72);
static_assert(offsetof(AEffect, version) == 76);
static_assert(offsetof(AEffect, processReplacing) == 80);
static_assert(offsetof(AEffect, processDoubleReplacing) == 84);
static_assert(offsetof(AEffect, future) == 88);
// 88 + 56 = 144.
static_assert(sizeof(AEffect) == 144);
#else
#error "only 32-bit and 64-bit pointers are supported"
#endif

// Record flags.
constexpr VstInt32 effFlagsHasEditor = 1 << 0;
// Announces that processReplacing may be called.
constexpr VstInt32 effFlagsCanReplacing = 1 << 4;
// Tells the host to save and restore state through effGetChunk and effSetChunk instead of through
// single parameter values.
constexpr VstInt32 effFlagsProgramChunks = 1 << 5;
constexpr VstInt32 effFlagsIsSynth = 1 << 8;
constexpr VstInt32 effFlagsNoSoundInStop = 1 << 9;
// Announces processDoubleReplacing, the 64-bit entry. An effect that sets it must implement that
// call, because the base version writes no output.
constexpr VstInt32 effFlagsCanDoubleReplacing = 1 << 12;

// Requests from the host to the plug-in. Numbers missing here are deprecated requests;
// they still arrive from old hosts and get the default answer.
enum : VstInt32 {
    effOpen = 0,
    // The last request an instance gets: AudioEffect deletes itself while answering, and the
    // record goes with it.
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    // The rate arrives in the float argument, opt, whereas the block size of the next request
    // arrives in value.
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    // A non-zero value switches processing on (resume), zero switches it off (suspend).
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    // Here ptr is the address of a pointer that the plug-in sets to its data, and the answer is
    // the size in bytes. For effSetChunk, ptr is the data itself and value its size.
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    // Here ptr is the name of an ability, and the answer is 1, -1 or 0 as described at
    // AudioEffect::canDo.
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69,
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetTotalSampleToProcess = 73,
    effSetPanLaw = 74,
    effBeginLoadBank = 75,
    effBeginLoadProgram = 76,
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// Requests from the plug-in to the host.
enum : VstInt32 {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    // Sent by AudioEffectX::wantEvents to ask for MIDI events.
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterIOChanged = 13,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterCanDo = 37,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

// Text limits in characters, not counting the terminating NUL.
constexpr VstInt32 kVstMaxProgNameLen = 24;
// A buffer filled up to this limit needs nine bytes, since copyText and float2string add the NUL
// after the last permitted character.
constexpr VstInt32 kVstMaxParamStrLen = 8;
constexpr VstInt32 kVstMaxEffectNameLen = 32;
constexpr VstInt32 kVstMaxVendorStrLen = 64;
constexpr VstInt32 kVstMaxProductStrLen = 64;

// Answers to effGetPlugCategory. The host sees the bare number, so the values can't be renumbered.
enum VstPlugCategory : VstInt32 {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
    kPlugCategAnalysis = 3,
    kPlugCategMastering = 4,
    kPlugCategSpacializer = 5,
    kPlugCategRoomFx = 6,
    kPlugSurroundFx = 7,
    kPlugCategRestoration = 8,
    kPlugCategOfflineProcess = 9,
    kPlugCategShell = 10,
    kPlugCategGenerator = 11,
};
