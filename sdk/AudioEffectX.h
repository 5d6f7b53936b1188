// The extended base: a 2.x effect that takes MIDI events asks the host for them when it is
// switched on.
#pragma once

#include "AudioEffect.h"

class AudioEffectX : public AudioEffect {
public:
    using AudioEffect::AudioEffect;

    void resume() override;

protected:
    // Asks the host for MIDI events; answered by the host, not by us.
    void wantEvents();
};
