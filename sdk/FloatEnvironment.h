// The floating-point environment every computing entry runs in, whatever the host left in
// the processor: round to nearest, every exception masked, denormals kept (no flush to zero,
// no denormals-are-zero). The host's own control and status register, sticky flags included,
// is back in place when the entry returns, so neither side sees the other's state.
//
// Only the SSE register matters: every build does its arithmetic in SSE (i386 included).
// The C library functions that still use x87 instructions on i386 (fmod, ldexp, frexp) give
// exact results, which no precision or rounding setting can change, so the x87 control word
// is left as the host set it.
#pragma once

#include <xmmintrin.h>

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
