/*
 * Turns the host's plain C calls into virtual calls on an effect object. The constructor fills the
 * AEffect record with the entry functions and with a pointer back to the instance; each entry that
 * does work recovers the instance from that pointer and calls the matching method. General
 * requests pass through the dispatcher, which looks the opcode up in one constant table and runs
 * the answer stored there. The virtual methods at the end are neutral defaults, for effects that
 * override only what they support. The close request deletes the instance and the record inside
 * it, so it must be the host's last call.
 */
#include "AudioEffect.h"

#include "FloatEnvironment.h"
#include "HostEntry.h"

namespace {

AudioEffect* effectOf(AEffect* effect)
{
    // The cast is exact because the constructor stores its this as an AudioEffect pointer,
    // whatever class derives from it. A null record gives null, which the entries turn into 0 or
    // no action.
    return effect ? static_cast<AudioEffect*>(effect->object) : nullptr;
}

// Every function below is called by the host directly: each realigns its stack and computes
// in the default floating-point environment.
HOST_ENTRY VstIntPtr dispatchEntry(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                   VstIntPtr value, void* ptr, float opt)
{
    // The guard lives on this stack frame, not in the instance, so it can still restore the host's
    // state after a close request has deleted the effect.
    const FloatEnvironmentGuard environment;
    AudioEffect* instance = effectOf(effect);
    if (!instance)
        return 0;
    // The instance may be gone when this returns; nothing after it may use the pointer.
    return instance->dispatcher(opcode, index, value, ptr, opt);
}

// Leaves the outputs untouched and computes nothing, so it needs no guard.
HOST_ENTRY void accumulatingProcessEntry(AEffect*, float**, float**, VstInt32) {}

HOST_ENTRY void processReplacingEntry(AEffect* effect, float** inputs, float** outputs,
                                      VstInt32 frames)
{
    const FloatEnvironmentGuard environment;
    if (AudioEffect* instance = effectOf(effect))
        instance->processReplacing(inputs, outputs, frames);
}

HOST_ENTRY void processDoubleReplacingEntry(AEffect* effect, double** inputs, double** outputs,
                                            VstInt32 frames)
{
    const FloatEnvironmentGuard environment;
    if (AudioEffect* instance = effectOf(effect))
        instance->processDoubleReplacing(inputs, outputs, frames);
}

HOST_ENTRY void setParameterEntry(AEffect* effect, VstInt32 index, float value)
{
    const FloatEnvironmentGuard environment;
    if (AudioEffect* instance = effectOf(effect))
        instance->setParameter(index, value);
}

HOST_ENTRY float getParameterEntry(AEffect* effect, VstInt32 index)
{
    const FloatEnvironmentGuard environment;
    AudioEffect* instance = effectOf(effect);
    return instance ? instance->getParameter(index) : 0.0f;
}

}  // namespace

// The record starts zeroed, so no flag is set here: a derived effect must announce its processing
// entries itself, through canProcessReplacing and canDoubleReplacing. The channel counts and the
// identifier are defaults it can replace with the protected setters.
AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms,
                         VstInt32 numParams)
    : audioMaster(audioMaster), numPrograms(numPrograms), numParams(numParams)
{
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEntry;
    cEffect.process = accumulatingProcessEntry;
    cEffect.setParameter = setParameterEntry;
    cEffect.getParameter = getParameterEntry;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.uniqueID = fourCharCode('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingEntry;
    cEffect.processDoubleReplacing = processDoubleReplacingEntry;
}

// Every request the base answers, once. A request that reads or writes through the host's
// pointer does nothing without one; the host's other arguments reach the answer as sent.
struct AudioEffect::Request {
    VstInt32 opcode;
    bool needsPointer;
    // A plain function pointer: the lambdas below capture nothing and get the instance as an
    // argument, so one table serves all instances.
    VstIntPtr (*answer)(AudioEffect& effect, const RequestArguments& arguments);
};

const AudioEffect::Request AudioEffect::kRequests[] = {
    {effOpen, false, [](AudioEffect& e, const RequestArguments&) -> VstIntPtr {
         e.open();
         return 0;
     }},
    {effClose, false, [](AudioEffect& e, const RequestArguments&) -> VstIntPtr {
         e.close();
         // Frees the AEffect record too, since it is a member; the host's pointer is dead from
         // here. The result is a constant because e can no longer be read.
         delete &e;
         return 1;
     }},
    {effSetProgram, false, [](AudioEffect& e, const RequestArguments& a) -> VstIntPtr {
         // Checked at full width before narrowing: with a 64-bit value, 4294967296 would narrow to
         // 0 and select the first program, but here it is refused. The answer is 0 either way.
         if (a.value >= 0 && a.value < e.numPrograms)
             e.setProgram(static_cast<VstInt32>(a.value));
         return 0;
     }},
    {effGetProgram, false,
     [](AudioEffect& e, const RequestArguments&) -> VstIntPtr { return e.getProgram(); }},
    {effSetProgramName, true, [](AudioEffect& e, const RequestArguments& a) -> VstIntPtr {
         e.setProgramName(static_cast<const char*>(a.ptr));
         return 0;
     }},
    {effGetProgramName, true, [](AudioEffect& e, const RequestArguments& a) -> VstIntPtr {
         e.getProgramName(a.text());
         return 0;
     }},
    {effGetParamLabel, true, [](AudioEffect& e, const RequestArguments& a) -> VstIntPtr {
         e.getParameterLabel(a.index, a.text());
         return 0;
     }},
    {effGetParamDisplay, true, [](AudioEffect& e, const RequestArguments& a) -> VstIntPtr {
         e.getParameterDisplay(a.index, a.text());
         return 0;
     }},
    {effGetParamName, true, [](AudioEffect& e, const RequestArguments& a) -> VstIntPtr {
         e.getParameterName(a.index, a.text());
         return 0;
     }},
    {effSetSampleRate, false, [](AudioEffect& e, const RequestArguments& a) -> VstIntPtr {
         e.setSampleRate(a.opt);
         return 0;
     }},
    {effSetBlockSize, false, [](AudioEffect& e, const RequestArguments& a) -> VstIntPtr {
         e.setBlockSize(static_cast<VstInt32>(a.value));
         return 0;
     }},
    {effMainsChanged, false, [](AudioEffect& e, const RequestArguments& a) -> VstIntPtr {
         // Any nonzero value switches on, zero switches off.
         if (a.value)
             e.resume();
         else
             e.suspend();
         return 0;
     }},
    {effGetChunk, true, [](AudioEffect& e, const RequestArguments& a) -> VstIntPtr {
         // The index selects the scope: nonzero asks for a single preset, 0 for the whole bank.
         return e.getChunk(static_cast<void**>(a.ptr), a.index != 0);
     }},
    {effSetChunk, true, [](AudioEffect& e, const RequestArguments& a) -> VstIntPtr {
         return e.setChunk(a.ptr, static_cast<VstInt32>(a.value), a.index != 0);
     }},
    {effCanBeAutomated, false,
     [](AudioEffect&, const RequestArguments&) -> VstIntPtr { return 1; }},
    {effGetPlugCategory, false,
     [](AudioEffect& e, const RequestArguments&) -> VstIntPtr { return e.getPlugCategory(); }},
    {effGetEffectName, true, [](AudioEffect& e, const RequestArguments& a) -> VstIntPtr {
         // When the method returns false, the 0 tells the host that no name was given; the base
         // version does not write to the buffer.
         return e.getEffectName(a.text()) ? 1 : 0;
     }},
    {effGetVendorString, true, [](AudioEffect& e, const RequestArguments& a) -> VstIntPtr {
         return e.getVendorString(a.text()) ? 1 : 0;
     }},
    {effGetProductString, true, [](AudioEffect& e, const RequestArguments& a) -> VstIntPtr {
         return e.getProductString(a.text()) ? 1 : 0;
     }},
    {effGetVendorVersion, false,
     [](AudioEffect& e, const RequestArguments&) -> VstIntPtr { return e.getVendorVersion(); }},
    {effCanDo, true, [](AudioEffect& e, const RequestArguments& a) -> VstIntPtr {
         // The result is signed and widens with its sign, so a -1 for "no" reaches the host as -1.
         return e.canDo(static_cast<const char*>(a.ptr));
     }},
    {effGetVstVersion, false,
     [](AudioEffect&, const RequestArguments&) -> VstIntPtr { return kVstVersion; }},
};

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt)
{
    // The first match ends the search, so an opcode listed twice would only ever get its first
    // answer. A matching request that lacks its pointer answers 0, just like an unknown opcode.
    for (const Request& request : kRequests)
        if (request.opcode == opcode)
            return request.needsPointer && !ptr ? 0
                                                : request.answer(*this, {index, value, ptr, opt});
    return 0;
}

// The default processing methods write no output, so an effect must override each one it
// announces.
void AudioEffect::processReplacing(float**, float**, VstInt32) {}
void AudioEffect::processDoubleReplacing(double**, double**, VstInt32) {}
void AudioEffect::setParameter(VstInt32, float) {}
float AudioEffect::getParameter(VstInt32) { return 0.0f; }
void AudioEffect::setProgramName(const char*) {}
// Writes an empty string so that the host reads a terminated text. There is no null check here:
// the table's needsPointer mark covers calls from the dispatcher, and any other caller must pass a
// writable buffer.
void AudioEffect::getProgramName(char* name) { *name = 0; }
void AudioEffect::getParameterLabel(VstInt32, char* label) { *label = 0; }
void AudioEffect::getParameterDisplay(VstInt32, char* text) { *text = 0; }
void AudioEffect::getParameterName(VstInt32, char* text) { *text = 0; }
// Reports 0 bytes and leaves the host's data pointer as it was.
VstInt32 AudioEffect::getChunk(void**, bool) { return 0; }
VstInt32 AudioEffect::setChunk(void*, VstInt32, bool) { return 0; }

void AudioEffect::setFlag(VstInt32 flag, bool state)
{
    // Only the given bits change: clearing 0x10 in 0x11 leaves 0x01.
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}
