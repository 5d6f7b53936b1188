// The tests' view of an instance's private state, through the friend hook Zalvo and its
// bindings declare.
// One class for every test program and the benchmark, since a friend has only one name.
// Whatever walks the whole state goes through SignalState's own field list.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Zalvo.h"

class ZalvoTestAccess {
public:
    static SignalState& signal(Zalvo& effect) { return effect.signal; }
    static const SignalState& signal(const Zalvo& effect) { return effect.signal; }

    static std::uint32_t noiseL(const Zalvo& effect) { return effect.signal.noiseL; }
    static std::uint32_t noiseR(const Zalvo& effect) { return effect.signal.noiseR; }
    static void seed(Zalvo& effect, std::uint32_t left, std::uint32_t right)
    {
        effect.signal.noiseL = left;
        effect.signal.noiseR = right;
    }
    static void copyNoise(const Zalvo& from, Zalvo& to)
    {
        seed(to, from.signal.noiseL, from.signal.noiseR);
    }

    // The effect a binding owns, and the binding's program name (templates: a test program
    // includes only the bindings it tests).
    template <typename Binding>
    static Zalvo& effectOf(Binding& binding)
    {
        return binding.effect;
    }
    template <typename Binding>
    static std::string programName(const Binding& binding)
    {
        return binding.programName;
    }

    // 0: hMid, 1: lMid, 2: bass.
    static BandFilter& split(Zalvo& effect, int index)
    {
        BandFilter* splits[] = {&effect.signal.hMidSplit, &effect.signal.lMidSplit,
                                &effect.signal.bassSplit};
        return *splits[index];
    }

    static SignalKernel kernel(const Zalvo& effect) { return effect.kernel->id; }
    static void setKernel(Zalvo& effect, SignalKernel kernel)
    {
        effect.kernel = findSignalKernel(kernel);
    }

    // True when every filter, band, clipper value and flag is zero (the noise aside).
    static bool signalStateIsZero(const Zalvo& effect)
    {
        bool zero = true;
        forEachNumber(effect.signal, [&zero](const char*, auto value) {
            if constexpr (!std::is_same_v<decltype(value), std::uint32_t>)
                zero = zero && value == decltype(value){};
        });
        return zero;
    }

    // Bit patterns of everything that lasts from frame to frame, in declared order: the
    // splits' coefficients and drives are left out, since every call derives them afresh.
    static std::vector<std::uint64_t> state(const Zalvo& effect)
    {
        std::vector<std::uint64_t> bits;
        forEachNumber(effect.signal, [&bits](const std::string_view name, auto value) {
            if (name == "coeff" || name == "drive")
                return;
            if constexpr (std::is_same_v<decltype(value), double>) {
                std::uint64_t pattern;
                std::memcpy(&pattern, &value, sizeof pattern);
                bits.push_back(pattern);
            } else {
                bits.push_back(value);
            }
        });
        return bits;
    }

    // Names the first field in which the two instances' signal state differs, or "".
    static std::string firstDifference(const Zalvo& a, const Zalvo& b)
    {
        const auto* baseA = reinterpret_cast<const unsigned char*>(&a.signal);
        const auto* baseB = reinterpret_cast<const unsigned char*>(&b.signal);
        std::string first;
        SignalState::forEachField(a.signal, [&](const char* name, const auto& field) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(&field);
            if (first.empty() && std::memcmp(bytes, baseB + (bytes - baseA), sizeof field) != 0)
                first = name;
        });
        return first;
    }
};
