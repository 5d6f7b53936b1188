#include "AudioEffectX.h"

namespace {

bool needsPointer(VstInt32 opcode)
{
    switch (opcode) {
    case effGetEffectName:
    case effGetVendorString:
    case effGetProductString:
    case effCanDo:
        return true;
    default:
        return false;
    }
}

}  // namespace

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt)
{
    if (needsPointer(opcode) && !ptr)
        return 0;

    switch (opcode) {
    case effCanBeAutomated:
        return 1;
    case effGetPlugCategory:
        return getPlugCategory();
    case effGetEffectName:
        return getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorString:
        return getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProductString:
        return getProductString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effCanDo:
        return canDo(static_cast<const char*>(ptr));
    case effGetVstVersion:
        return kVstVersion;
    default:
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

void AudioEffectX::resume()
{
    if (!(cEffect.flags & effFlagsIsSynth) && canDo("receiveVstMidiEvent") == 1)
        wantEvents();
}

void AudioEffectX::wantEvents()
{
    if (audioMaster)
        audioMaster(&cEffect, audioMasterWantMidi, 0, 1, nullptr, 0.0f);
}
