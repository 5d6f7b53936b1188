// A call made the way a host's compiler makes it, through a thunk of our own that copies
// the arguments to the stack, calls, and measures the stack pointer afterwards, and checks
// that the callee kept the registers its convention must keep. Written for i386 (any
// system) and 64-bit Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct CallResult {
    std::uintptr_t value;       // eax or rax
    float floatValue;           // st(0) on i386 (taken only when asked), xmm0 on x86-64
    std::int32_t registersKept;  // 1 when the callee-saved sentinels survived the call
};

// words: the arguments, one pointer-sized word each (a float in the low 32 bits); skew:
// bytes below 16-byte alignment at the call. Gives the change of the stack pointer across
// the call.
extern "C" std::intptr_t stackCheckedCall(const void* function, const std::uintptr_t* words,
                                          std::uintptr_t count, std::uintptr_t skew,
                                          CallResult* result, std::uintptr_t returnsFloat)
    __asm__("zalvoStackCheckedCall");

// One argument word: a pointer, an integer, or a float's bits in the low 32 bits.
template <typename T>
std::uintptr_t word(T* pointer)
{
    return reinterpret_cast<std::uintptr_t>(pointer);
}
inline std::uintptr_t word(std::intptr_t value) { return static_cast<std::uintptr_t>(value); }
inline std::uintptr_t word(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A double argument: two stack words on i386, one register-sized word on 64-bit Windows.
inline void pushDouble(std::vector<std::uintptr_t>& words, double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if (sizeof(void*) == 8) {
        words.push_back(static_cast<std::uintptr_t>(bits));
    } else {
        words.push_back(static_cast<std::uintptr_t>(bits & 0xffffffffu));
        words.push_back(static_cast<std::uintptr_t>(bits >> 32));
    }
}

// The stack misalignments at the call that a host may leave: every one on i386.
#if defined(__i386__)
constexpr std::uintptr_t kSkews[] = {0, 4, 8, 12};
#else
constexpr std::uintptr_t kSkews[] = {0};
#endif
