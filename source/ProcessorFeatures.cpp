// What the x86 processor and its operating system let the kernels use, asked at run time
// for the kernel table (SignalKernels.h). Compiled for the baseline processor: nothing here
// may run an instruction it asks about. Only x86 builds compile this file.
#include "SignalKernels.h"

#include <cpuid.h>
#include <immintrin.h>

namespace {

// The state components the operating system saves and restores on a context switch
// (XCR0): without them an AVX register would be lost at the next interrupt, and the
// instruction faults, however the processor describes itself.
constexpr unsigned kSseAndYmmState = 0x6;
constexpr unsigned kZmmState = 0xe0;  // the mask registers and both halves of zmm0-31

// XCR0, read only where the system has enabled the instruction that reads it.
[[gnu::target("xsave")]] unsigned enabledState()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE))
        return 0;
    return static_cast<unsigned>(_xgetbv(0));
}

bool enabled(unsigned components) { return (enabledState() & components) == components; }

}  // namespace

// AVX2 and FMA, with the ymm state enabled.
bool processorHasAvx2AndFma()
{
    __builtin_cpu_init();  // we may run before the run time's own constructors
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
           enabled(kSseAndYmmState);
}

// AVX-512 F, DQ and VL, with the zmm state enabled as well.
bool processorHasAvx512()
{
    __builtin_cpu_init();
    return processorHasAvx2AndFma() && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
           enabled(kSseAndYmmState | kZmmState);
}
