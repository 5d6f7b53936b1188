// The tests' view of an instance's private state, through the friend hook Zalvo declares.
// One class for every test program and the benchmark, since a friend has only one name.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Zalvo.h"

class ZalvoTestAccess {
public:
    static std::uint32_t noiseL(const Zalvo& effect) { return effect.noiseL; }
    static std::uint32_t noiseR(const Zalvo& effect) { return effect.noiseR; }
    static void seed(Zalvo& effect, std::uint32_t left, std::uint32_t right)
    {
        effect.noiseL = left;
        effect.noiseR = right;
    }
    static void copyNoise(const Zalvo& from, Zalvo& to) { seed(to, from.noiseL, from.noiseR); }

    static std::string programName(const Zalvo& effect) { return effect.programName; }

    // 0: hMid, 1: lMid, 2: bass.
    static BandFilter& split(Zalvo& effect, int index)
    {
        BandFilter* splits[] = {&effect.hMidSplit, &effect.lMidSplit, &effect.bassSplit};
        return *splits[index];
    }

    static SignalKernel kernel(const Zalvo& effect) { return effect.kernel; }
    static void setKernel(Zalvo& effect, SignalKernel kernel) { effect.kernel = kernel; }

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

    // Bit patterns of everything that lasts from frame to frame.
    static std::vector<std::uint64_t> state(const Zalvo& effect)
    {
        std::vector<std::uint64_t> bits;
        const auto add = [&bits](const double* values, int count) {
            for (int i = 0; i < count; ++i) {
                std::uint64_t pattern;
                std::memcpy(&pattern, &values[i], sizeof pattern);
                bits.push_back(pattern);
            }
        };
        for (const BandFilter* split : {&effect.hMidSplit, &effect.lMidSplit, &effect.bassSplit})
            add(split->memory, kStageCount * kMemoriesPerStage);
        add(&effect.clipHeldL, 1);
        add(effect.clipSlotsL, kClipSlotCount);
        add(&effect.clipHeldR, 1);
        add(effect.clipSlotsR, kClipSlotCount);
        bits.insert(bits.end(), {effect.overPosL, effect.overNegL, effect.overPosR,
                                 effect.overNegR, effect.noiseL, effect.noiseR});
        return bits;
    }

    // Names the first field in which the two instances' signal state differs, or "".
    static std::string firstDifference(const Zalvo& a, const Zalvo& b)
    {
        const auto same = [](const auto& x, const auto& y) {
            return std::memcmp(&x, &y, sizeof x) == 0;
        };
        if (!same(a.hMidSplit, b.hMidSplit))
            return "hMidSplit";
        if (!same(a.lMidSplit, b.lMidSplit))
            return "lMidSplit";
        if (!same(a.bassSplit, b.bassSplit))
            return "bassSplit";
        if (!same(a.clipHeldL, b.clipHeldL) || !same(a.clipHeldR, b.clipHeldR))
            return "clipHeld";
        if (!same(a.clipSlotsL, b.clipSlotsL) || !same(a.clipSlotsR, b.clipSlotsR))
            return "clipSlots";
        if (a.overPosL != b.overPosL || a.overNegL != b.overNegL || a.overPosR != b.overPosR ||
            a.overNegR != b.overNegR)
            return "clipper flags";
        if (a.noiseL != b.noiseL || a.noiseR != b.noiseR)
            return "noise";
        return "";
    }
};
