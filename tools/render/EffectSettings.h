// What the user asked the effect to be set to: a preset, then single controls on top.
#pragma once

#include <optional>
#include <string>

#include "PluginHost.h"
#include "PresetFile.h"

// The effect's controls in the order of its parameters, with their option names.
constexpr int kControlCount = 5;
constexpr const char* kControlOptions[kControlCount] = {"--high", "--hmid", "--lmid", "--bass",
                                                        "--out"};

struct EffectSettings {
    std::optional<float> controls[kControlCount];
    std::optional<Preset> preset;
};

// The preset's chunk goes in through the chunk request with the preset flag (1 for a
// program, 0 for a bank), its name through the program name; then the single controls.
void applySettings(const PluginInstance& instance, const EffectSettings& settings);

// Identity the preset reader checks against, as the effect reports it.
PresetTarget presetTargetOf(const PluginInstance& instance);

// The effect's current state as a program file's bytes.
std::vector<unsigned char> currentProgramFile(const PluginInstance& instance);
