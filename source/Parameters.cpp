#include "Parameters.h"

#include <cmath>

#include "Text.h"

void displayText(float value, char (&text)[kDisplayTextSize])
{
    writeTruncatedDecimal(value, text, kDisplayTextSize - 1);
}

bool valueText(int index, double value, char (&text)[kDisplayTextSize])
{
    if (index == kBypass.id)
        copyText(text, bypassOn(value) ? kBypass.on : kBypass.off);
    else if (isParameter(index))
        displayText(static_cast<float>(value), text);
    else
        return false;
    return true;
}

// The display truncates, so a control's value is the smallest one the audio can hold at or
// above the typed number: its text is the typed one. Exact for every number with at most 8
// digits after the point (the display writes 6): such a number differs from any float it is
// not equal to by more than 2^-53 of itself (its distance is a whole multiple of 10^-n 2^-k,
// the float's significand below 2^24), so the correctly rounded double parseDecimal gives
// compares with the float as the number does. A longer text may land on the float next to
// the right one.
bool valueOfText(int index, const char* ascii, double& value)
{
    const bool bypass = index == kBypass.id;
    if (!bypass && !isParameter(index))
        return false;
    if (bypass && (sameLetters(ascii, kBypass.on) || sameLetters(ascii, kBypass.off))) {
        value = sameLetters(ascii, kBypass.on) ? 1.0 : 0.0;
        return true;
    }
    double number = 0.0;
    if (!parseDecimal(ascii, number) || std::isnan(number))
        return false;
    if (bypass) {
        value = bypassOn(number) ? 1.0 : 0.0;
        return true;
    }
    const ParameterInfo& control = kParameters[index];
    number = number < control.minimum ? control.minimum
           : number > control.maximum ? control.maximum
                                      : number;
    float held = static_cast<float>(number);
    if (held < number)
        held = std::nextafter(held, control.maximum);
    value = held;
    return true;
}
