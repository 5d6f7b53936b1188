// The floating-point state a host may leave in the processor when it calls the plug-in, and
// a scope that puts one in place around a single call and then sees whether the plug-in gave
// it back exactly. The test's own arithmetic runs outside such scopes, in the default state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "FloatEnvironment.h"

// The two registers the state lives in: on x86 MXCSR and the x87 control word, on aarch64
// FPCR and FPSR.
struct FloatRegisters {
    std::uint64_t values[2];
};

struct HostFloatState {
    const char* name;
    FloatRegisters registers;
};

#if defined(__SSE2__)
constexpr const char* kFloatRegisterNames[2] = {"MXCSR", "x87 control word"};

constexpr std::uint64_t kDefaultMxcsr = 0x1f80u;
constexpr std::uint64_t kDefaultX87Control = 0x037fu;  // 64-bit precision, to nearest, masked
constexpr FloatRegisters kDefaultFloatRegisters = {{kDefaultMxcsr, kDefaultX87Control}};

// MXCSR: rounding in bits 13-14, exception masks in 7-12 (invalid 7, divide-by-zero 9,
// overflow 10), flags in 0-5, denormals-are-zero 6, flush-to-zero 15. x87: precision in
// bits 8-9 (00 24 bits, 10 53 bits, 11 64 bits).
constexpr HostFloatState kHostFloatStates[] = {
    {"round-down", {{0x3f80u, kDefaultX87Control}}},
    {"round-up", {{0x5f80u, kDefaultX87Control}}},
    {"round-toward-zero", {{0x7f80u, kDefaultX87Control}}},
    {"flush-to-zero-and-denormals-are-zero", {{0x9fc0u, kDefaultX87Control}}},
    {"invalid-divide-overflow-unmasked", {{0x1900u, kDefaultX87Control}}},
    {"every-flag-raised", {{0x1fbfu, kDefaultX87Control}}},
    {"all-at-once", {{0xd900u | 0x0040u, 0x007fu}}},
    {"x87-precision-24", {{kDefaultMxcsr, 0x007fu}}},
    {"x87-precision-53", {{kDefaultMxcsr, 0x027fu}}},
    {"x87-precision-64", {{kDefaultMxcsr, 0x037fu}}},
};

inline FloatRegisters floatRegisters()
{
    unsigned short x87;
    __asm__ volatile("fnstcw %0" : "=m"(x87));
    return {{_mm_getcsr(), x87}};
}

inline void setFloatRegisters(const FloatRegisters& registers)
{
    const auto x87 = static_cast<unsigned short>(registers.values[1]);
    __asm__ volatile("fldcw %0" : : "m"(x87));
    _mm_setcsr(static_cast<unsigned>(registers.values[0]));
}
#elif defined(__aarch64__)
constexpr const char* kFloatRegisterNames[2] = {"FPCR", "FPSR"};
constexpr FloatRegisters kDefaultFloatRegisters = {
    {FloatEnvironmentGuard::kIeeeDefault.fpcr, FloatEnvironmentGuard::kIeeeDefault.fpsr}};

// FPCR: rounding in bits 22-23 (01 up, 10 down, 11 toward zero), flush to zero 24, default
// NaN 25. FPSR: the cumulative flags in bits 0-4 and 7 (invalid, divide by zero, overflow,
// underflow, inexact, input denormal) and saturation 27. The trap enables (FPCR bits 8-15)
// read as zero on most cores and under qemu, so no state can ask for a trap.
constexpr std::uint64_t kRoundUp = 1u << 22;
constexpr std::uint64_t kRoundDown = 2u << 22;
constexpr std::uint64_t kRoundTowardZero = 3u << 22;
constexpr std::uint64_t kFlushToZero = 1u << 24;
constexpr std::uint64_t kDefaultNan = 1u << 25;
constexpr std::uint64_t kEveryFlag = 0x0800009fu;

constexpr HostFloatState kHostFloatStates[] = {
    {"round-up", {{kRoundUp, 0}}},
    {"round-down", {{kRoundDown, 0}}},
    {"round-toward-zero", {{kRoundTowardZero, 0}}},
    {"flush-to-zero", {{kFlushToZero, 0}}},
    {"default-nan", {{kDefaultNan, 0}}},
    {"every-flag-raised", {{0, kEveryFlag}}},
    {"all-at-once", {{kRoundUp | kFlushToZero | kDefaultNan, kEveryFlag}}},
};

inline FloatRegisters floatRegisters()
{
    const ControlAndStatus registers = controlAndStatus();
    return {{registers.fpcr, registers.fpsr}};
}

inline void setFloatRegisters(const FloatRegisters& registers)
{
    setControlAndStatus({registers.values[0], registers.values[1]});
}
#endif

// A state's name as a test name: GoogleTest takes letters, digits and underscores.
inline std::string testNameOf(const HostFloatState& state)
{
    std::string name = state.name;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

// Puts state in place for the lifetime of the scope; `changed` then says what the calls made
// inside left different, or is empty.
class AsHost {
public:
    explicit AsHost(const HostFloatState& state) : state(state) { setFloatRegisters(state.registers); }
    ~AsHost() { leave(); }
    AsHost(const AsHost&) = delete;
    AsHost& operator=(const AsHost&) = delete;

    // Reads what the calls left, restores the default state and describes any difference.
    std::string leave()
    {
        if (left)
            return change;
        const FloatRegisters after = floatRegisters();
        setFloatRegisters(kDefaultFloatRegisters);
        left = true;
        for (int r = 0; r < 2; ++r) {
            const std::uint64_t before = state.registers.values[r];
            if (after.values[r] == before)
                continue;
            char text[160];
            std::snprintf(text, sizeof text, "%s%s %#06llx became %#06llx",
                          change.empty() ? "" : ", ", kFloatRegisterNames[r],
                          static_cast<unsigned long long>(before),
                          static_cast<unsigned long long>(after.values[r]));
            change += text;
        }
        return change;
    }

private:
    const HostFloatState& state;
    std::string change;
    bool left = false;
};
