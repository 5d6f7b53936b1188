// Products taken as fused multiply-adds, for the kernels built with FMA (AVX2, AVX-512), and
// when a block should take them so.
//
// fma(a, b, -0) is the same operation as a * b: it rounds a * b + (-0) once, and adding -0
// changes no value and no zero's sign (+0 + -0 = +0, -0 + -0 = -0, to nearest), so it
// rounds the exact product as the multiply does, subnormal, underflowing, infinite or NaN
// alike (inf * 0 gives the default NaN either way; no other NaN gets this far, the guard
// replaces them at the input).
//
// Why: on AMD Zen 5 a multiply whose operand or result lies below the normal range, or
// whose result underflows to zero, takes 3 cycles more (about 7 instead of 3.6 in a
// dependent chain, ymm and zmm alike), and the fma does not (4.6 either way). Expanding
// quiet content down into that range is what the versine does: make bench's worst case
// (every band expanding quiet input, 512 frames) runs 2.4 times as fast with AVX-512 (26
// instead of 63 ns a frame), 2.7 times with AVX2. At ordinary levels the fma's one cycle
// more per product costs some 4 % with every band shaped, so a kernel takes the fused form
// only for blocks that start with very small values in their last stage. Both forms leave
// every field as the reference does, so a wrong guess costs time only.
#pragma once

#include <cstdint>

#include "SignalState.h"

// From here down a stage's values lead the versine's products below 2^-1022: its fifth
// powers of band values near 2^-188, times its quotients' low parts near 2^-80, get there.
// The margin is wide since bands may be smaller than the filters' memories.
constexpr double kQuietStage = 0x1p-100;

namespace {  // internal linkage: each kernel file compiles its own copy

// True when a filter memory of the last stage lies below kQuietStage, zeros aside. The last
// stage is where a cascade of expansions is quietest, and four values a filter keep the
// check cheap for short blocks; it is written on the bits, which the compiler makes vector
// code of.
inline bool mayUnderflow(const SignalState& state)
{
    constexpr int kLastStage = (kStageCount - 1) * kMemoriesPerStage;
    constexpr std::int64_t kMagnitude = 0x7fffffffffffffff;
    const std::int64_t quietBits = __builtin_bit_cast(std::int64_t, kQuietStage);
    std::int64_t quiet = 0;
    const auto scan = [&](const BandFilter& split) {
        for (int i = kLastStage; i < kLastStage + kMemoriesPerStage; ++i) {
            const std::int64_t magnitude =
                __builtin_bit_cast(std::int64_t, split.memory[i]) & kMagnitude;
            quiet |= (magnitude > 0) & (magnitude < quietBits);
        }
    };
    scan(state.hMidSplit);
    scan(state.lMidSplit);
    scan(state.bassSplit);
    return quiet != 0;
}

}  // namespace
