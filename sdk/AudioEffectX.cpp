/*
 * On resume, asks the host for MIDI events if a non-synth effect accepts them.
 */
#include "AudioEffectX.h"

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
