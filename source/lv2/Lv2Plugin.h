// The plug-in as LV2 hosts know it before they load it: its URI, version and ports. The
// binding and the bundle's description (written at build time by Lv2Turtle.cpp) both read
// this and the parameter table, so what a host reads and what the library does cannot
// disagree.
#pragma once

#include <cstdint>

#include "Parameters.h"

// Saved sessions find the plug-in by this URI: it never changes once released.
constexpr char kLv2Uri[] = "https://kordavelle.com/plugins/zalvo";
constexpr char kLv2LicenseUri[] = "https://kordavelle.com/plugins/zalvo/license";
constexpr char kLv2Name[] = "Zalvo";
constexpr char kLv2Maintainer[] = "kordavelle";
// The version 1.0.0 of the other interfaces: LV2 has no major version (a new one would be
// a new URI), and an even minor version marks a release.
constexpr int kLv2MinorVersion = 0;
constexpr int kLv2MicroVersion = 0;
constexpr char kLv2Binary[] = "Zalvo.so";

// Port indices: the two inputs and two outputs, the five controls in the table's order, the
// latency report last.
enum Lv2Port : std::uint32_t {
    kPortInLeft = 0,
    kPortInRight,
    kPortOutLeft,
    kPortOutRight,
    kPortFirstControl,
    kPortLatency = kPortFirstControl + kParamCount,
    kPortCount
};

struct Lv2AudioPort {
    std::uint32_t index;
    bool input;
    const char* symbol;
    const char* name;
};
constexpr Lv2AudioPort kLv2AudioPorts[] = {
    {kPortInLeft, true, "in_l", "Left In"},
    {kPortInRight, true, "in_r", "Right In"},
    {kPortOutLeft, false, "out_l", "Left Out"},
    {kPortOutRight, false, "out_r", "Right Out"},
};

constexpr char kLv2LatencySymbol[] = "latency";
constexpr char kLv2LatencyName[] = "Latency";

constexpr std::uint32_t controlPort(int parameter)
{
    return kPortFirstControl + static_cast<std::uint32_t>(parameter);
}
