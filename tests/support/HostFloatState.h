// The floating-point state a host may leave in the processor when it calls the plug-in, and
// a scope that puts one in place around a single call and then sees whether the plug-in gave
// it back exactly. The test's own arithmetic runs outside such scopes, in the default state.
#pragma once

#include <xmmintrin.h>

#include <cstdio>
#include <string>

struct HostFloatState {
    const char* name;
    unsigned mxcsr;
    unsigned short x87Control;
};

constexpr unsigned kDefaultMxcsr = 0x1f80u;
constexpr unsigned short kDefaultX87Control = 0x037fu;  // 64-bit precision, to nearest, masked

// MXCSR: rounding in bits 13-14, exception masks in 7-12 (invalid 7, divide-by-zero 9,
// overflow 10), flags in 0-5, denormals-are-zero 6, flush-to-zero 15. x87: precision in
// bits 8-9 (00 24 bits, 10 53 bits, 11 64 bits).
constexpr HostFloatState kHostFloatStates[] = {
    {"round-down", 0x3f80u, kDefaultX87Control},
    {"round-up", 0x5f80u, kDefaultX87Control},
    {"round-toward-zero", 0x7f80u, kDefaultX87Control},
    {"flush-to-zero-and-denormals-are-zero", 0x9fc0u, kDefaultX87Control},
    {"invalid-divide-overflow-unmasked", 0x1900u, kDefaultX87Control},
    {"every-flag-raised", 0x1fbfu, kDefaultX87Control},
    {"all-at-once", 0xd900u | 0x0040u, 0x007fu},
    {"x87-precision-24", kDefaultMxcsr, 0x007fu},
    {"x87-precision-53", kDefaultMxcsr, 0x027fu},
    {"x87-precision-64", kDefaultMxcsr, 0x037fu},
};

inline unsigned short x87ControlWord()
{
    unsigned short word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

inline void setX87ControlWord(unsigned short word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

// Puts state in place for the lifetime of the scope; `changed` then says what the calls made
// inside left different, or is empty.
class AsHost {
public:
    explicit AsHost(const HostFloatState& state) : state(state)
    {
        setX87ControlWord(state.x87Control);
        _mm_setcsr(state.mxcsr);
    }
    ~AsHost() { leave(); }
    AsHost(const AsHost&) = delete;
    AsHost& operator=(const AsHost&) = delete;

    // Reads what the calls left, restores the default state and describes any difference.
    std::string leave()
    {
        if (left)
            return change;
        const unsigned mxcsr = _mm_getcsr();
        const unsigned short x87 = x87ControlWord();
        _mm_setcsr(kDefaultMxcsr);
        setX87ControlWord(kDefaultX87Control);
        left = true;
        char text[160];
        if (mxcsr != state.mxcsr) {
            std::snprintf(text, sizeof text, "MXCSR %#06x became %#06x", state.mxcsr, mxcsr);
            change += text;
        }
        if (x87 != state.x87Control) {
            std::snprintf(text, sizeof text, "%sx87 control word %#06x became %#06x",
                          change.empty() ? "" : ", ", unsigned{state.x87Control}, unsigned{x87});
            change += text;
        }
        return change;
    }

private:
    const HostFloatState& state;
    std::string change;
    bool left = false;
};
