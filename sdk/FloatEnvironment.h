// The floating-point environment every computing entry runs in, whatever the host left in
// the processor: round to nearest, every exception masked, denormals kept (no flush to zero,
// no denormals-are-zero), NaNs propagated as they are. The host's own control and status
// registers, sticky flags included, are back in place when the entry returns, so neither
// side sees the other's state.
//
// On x86 only the SSE register matters: every build does its arithmetic in SSE (i386
// included). The C library functions that still use x87 instructions on i386 (fmod, ldexp,
// frexp) give exact results, which no precision or rounding setting can change, so the x87
// control word is left as the host set it.
#pragma once

#if defined(__SSE2__)
#include <xmmintrin.h>
#elif defined(__aarch64__)
#include <cstdint>
#else
#error "The floating-point guard knows x86 (SSE2) and aarch64 only."
#endif

#if defined(__SSE2__)
class FloatEnvironmentGuard {
public:
    // Round to nearest (bits 13-14 clear), the six exception masks set (bits 7-12), flush to
    // zero (bit 15) and denormals-are-zero (bit 6) clear, no flag raised (bits 0-5).
    static constexpr unsigned kIeeeDefault = 0x1f80u;

    FloatEnvironmentGuard() : host(_mm_getcsr()) { _mm_setcsr(kIeeeDefault); }
    ~FloatEnvironmentGuard() { _mm_setcsr(host); }
    FloatEnvironmentGuard(const FloatEnvironmentGuard&) = delete;
    FloatEnvironmentGuard& operator=(const FloatEnvironmentGuard&) = delete;

private:
    unsigned host;
};
#else
// aarch64 keeps the controls in FPCR and the sticky flags in FPSR; both are saved and set.
struct ControlAndStatus {
    std::uint64_t fpcr;
    std::uint64_t fpsr;
};

inline ControlAndStatus controlAndStatus()
{
    ControlAndStatus registers;
    __asm__ volatile("mrs %0, fpcr\n\tmrs %1, fpsr" : "=r"(registers.fpcr), "=r"(registers.fpsr));
    return registers;
}

inline void setControlAndStatus(const ControlAndStatus& registers)
{
    __asm__ volatile("msr fpcr, %0\n\tmsr fpsr, %1" : : "r"(registers.fpcr), "r"(registers.fpsr)
                     : "memory");
}

class FloatEnvironmentGuard {
public:
    // FPCR all clear: round to nearest (RMode, bits 22-23), no flush to zero (FZ, bit 24),
    // NaNs propagated rather than replaced by the default NaN (DN, bit 25), every trap off
    // (bits 8-15), IEEE half precision (AHP, bit 26). FPSR all clear: no flag raised.
    static constexpr ControlAndStatus kIeeeDefault = {0, 0};

    FloatEnvironmentGuard() : host(controlAndStatus()) { setControlAndStatus(kIeeeDefault); }
    ~FloatEnvironmentGuard() { setControlAndStatus(host); }
    FloatEnvironmentGuard(const FloatEnvironmentGuard&) = delete;
    FloatEnvironmentGuard& operator=(const FloatEnvironmentGuard&) = delete;

private:
    ControlAndStatus host;
};
#endif
