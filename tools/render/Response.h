// The picture of what the settings do: sine measurements of the gain from 20 Hz to 20 kHz
// at several input levels and the harmonic distortion of a 1 kHz sine, drawn by gnuplot
// on a log-frequency axis with the band split frequencies marked, and kept as CSV.
#pragma once

#include <string>
#include <vector>

#include "EffectSettings.h"

struct ResponseRequest {
    EffectSettings settings;
    double sampleRate = 48000;
    std::string pngPath;  // the CSV goes beside it, .png replaced by .csv
    bool force = false;
    int jobs = 1;
};

// Measures, plots and writes both files; false with one sentence in error and no files.
bool writeResponse(const PluginLibrary& library, const ResponseRequest& request, std::string& error);

// The -3 dB frequency of one split's smoothing filter with coefficient c at rate.
double splitFrequency(double coeff, double sampleRate);

// The three split frequencies at rate, highest first, from the documented coefficients.
std::vector<double> splitFrequencies(double sampleRate);

std::string csvPathFor(const std::string& pngPath);
