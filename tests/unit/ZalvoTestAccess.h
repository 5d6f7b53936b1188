// The tests' view of an instance's private state, through the friend hook Zalvo declares.
#pragma once

#include <cstdint>
#include <string>

#include "Zalvo.h"

class ZalvoTestAccess {
public:
    static std::uint32_t noiseL(const Zalvo& effect) { return effect.noiseL; }
    static std::uint32_t noiseR(const Zalvo& effect) { return effect.noiseR; }
    static std::string programName(const Zalvo& effect) { return effect.programName; }

    // True when every filter memory, band value, clipper value and flag is zero.
    static bool signalStateIsZero(const Zalvo& effect)
    {
        for (const BandFilter* split : {&effect.hMidSplit, &effect.lMidSplit, &effect.bassSplit}) {
            for (double memory : split->memory)
                if (memory != 0.0)
                    return false;
            if (split->bandL != 0.0 || split->bandR != 0.0 || split->slope != 0.0 ||
                split->coeff != 0.0 || split->drive != 0.0)
                return false;
        }
        for (int slot = 0; slot < kClipSlotCount; ++slot)
            if (effect.clipSlotsL[slot] != 0.0 || effect.clipSlotsR[slot] != 0.0)
                return false;
        return effect.clipHeldL == 0.0 && effect.clipHeldR == 0.0 && !effect.overPosL &&
               !effect.overNegL && !effect.overPosR && !effect.overNegR;
    }
};
