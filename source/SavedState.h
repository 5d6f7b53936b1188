// The state the interfaces with a bypass switch save and load (VST3, CLAP), the same bytes
// for each: the VST 2.4 chunk (the five values, Zalvo::saveState), then a tail for the
// bypass: four tag bytes, a version, the switch (0 or 1). A state of the chunk alone was
// saved before the tail existed (every session up to then) and loads un-bypassed.
#pragma once

#include "Zalvo.h"

constexpr int kStateTailSize = 6;
constexpr int kSavedStateSize = Zalvo::kStateSize + kStateTailSize;

// The effect's values and its bypass switch.
void saveStateWithBypass(const Zalvo& effect, unsigned char (&bytes)[kSavedStateSize]);

// The values from the chunk (Zalvo::loadState), the switch from the `tailCount` bytes that
// followed it in the host's state (restoredBypass).
void loadStateWithBypass(Zalvo& effect, const unsigned char (&chunk)[Zalvo::kStateSize],
                         const unsigned char* tail, int tailCount);

// The bypass after a load, from the `count` bytes that followed the chunk (at most the
// tail's size are looked at; anything past the tail is ignored, as past the chunk before):
// off when there were none, the saved switch from a tail of ours, and the current setting
// when the bytes are not a tail this build reads (another tag, an unknown version, a switch
// neither 0 nor 1, cut short), as a value that is not a number keeps its setting.
bool restoredBypass(const unsigned char* tail, int count, bool current);
