// One input file through one new instance of the effect into one output file.
#pragma once

#include <string>

#include "EffectSettings.h"
#include "OutputFormat.h"
#include "Progress.h"
#include "SoundFile.h"

enum class Precision { kAuto, kSingle, kDouble };

struct RenderOptions {
    EffectSettings settings;
    int blockSize = 512;
    Precision precision = Precision::kAuto;
    FormatRequest format;
    bool compensateLatency = true;
    bool force = false;
};

// Renders input to output; false with one sentence in error, and no output file left.
// A render that succeeds may leave a sentence in warning (an input shorter than its header
// says, or empty).
bool renderFile(const PluginLibrary& library, const std::string& input, const std::string& output,
                const RenderOptions& options, Progress& progress, std::string& error,
                std::string& warning);

// Whether the effect offers the 64-bit processing entry.
bool offersDoublePrecision(const PluginInstance& instance);

// Creates an instance of the library's stereo effect, trying VSTPluginMain and then main;
// null with one sentence in error.
std::unique_ptr<PluginInstance> createInstance(const PluginLibrary& library, std::string& error);
