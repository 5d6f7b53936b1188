// Values given to twelve significant digits are compared as printed, digit for digit.
#pragma once

#include <cstdio>
#include <string>

inline std::string printed12(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.12g", value);
    return text;
}
