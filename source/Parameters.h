// The one description of the effect's parameters, read by the core, every interface's
// binding, the saved state and the tests: a new interface adds no list of its own.
#pragma once

enum ZalvoParameter : int { kHigh = 0, kHMid, kLMid, kBass, kOut, kParamCount };

struct ParameterInfo {
    int index;           // also the VST 2.4 index, the VST3 and CLAP id and the state slot
    const char* name;    // what hosts show (the VST 2.4 names, at most eight characters)
    const char* symbol;  // a lower-case identifier, for interfaces that name ports
    const char* label;   // the unit
    float defaultValue;
    float minimum;
    float maximum;
};

constexpr float kDefaultBand = 0.5f;  // a band at its centre: neither cut nor boosted
constexpr float kDefaultOut = 1.0f;

constexpr ParameterInfo kParameters[kParamCount] = {
    {kHigh, "High", "high", "", kDefaultBand, 0.0f, 1.0f},
    {kHMid, "HMid", "hmid", "", kDefaultBand, 0.0f, 1.0f},
    {kLMid, "LMid", "lmid", "", kDefaultBand, 0.0f, 1.0f},
    {kBass, "Bass", "bass", "", kDefaultBand, 0.0f, 1.0f},
    {kOut, "Out", "out", "", kDefaultOut, 0.0f, 1.0f},
};

constexpr bool isParameter(int index) { return index >= 0 && index < kParamCount; }

// What a host is shown for a value the effect holds (or a host hands back): what the audio
// plays, which reads a value below the range or not finite as the minimum, kept within the
// range (a larger value, which the audio plays as given, shows as the maximum). Hosts draw,
// store and send back what they are shown, so every interface reports values through this.
constexpr double shownValue(double value, const ParameterInfo& parameter)
{
    const bool finite = value == value && value - value == 0.0;
    return !finite || !(value > parameter.minimum) ? parameter.minimum
        : value > parameter.maximum               ? parameter.maximum
                                                  : value;
}

// The display text of a value, the same for every interface: eight characters and a NUL,
// the fraction truncated rather than rounded (0.7f, 0.69999998..., reads "0.699999").
constexpr int kDisplayTextSize = 9;
void displayText(float value, char (&text)[kDisplayTextSize]);

// The bypass switch of the interfaces that have one, numbered after the parameters.
struct BypassInfo {
    int id;
    const char* name;
    const char* on;
    const char* off;
};
constexpr BypassInfo kBypass = {kParamCount, "Bypass", "On", "Off"};

// The bypass from a value a host sends: on from one half up.
constexpr bool bypassOn(double value) { return value >= 0.5; }

// The text every interface shows for a value of a control (its display, whatever the
// value) or of the bypass (its on or off word); false for any other index.
bool valueText(int index, double value, char (&text)[kDisplayTextSize]);

// The value a text typed for a control or for the bypass (at kBypass.id) stands for; false
// for any other text or index. `ascii` is plain ASCII without blanks at either end. For a
// control, a decimal number within its range, given as the smallest value the audio can
// hold at or above it: the display truncates, so that value shows the typed text. For the
// bypass, the on and off words in any case, or a number, as 1 or 0.
bool valueOfText(int index, const char* ascii, double& value);
