// The per-channel xorshift noise: denormal guard and 32-bit dither.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "NoiseSource.h"

namespace {

// The state whose advance gives `next`: each xorshift step is undone by repeating it
// until every bit is fixed.
std::uint32_t previousNoise(std::uint32_t next)
{
    std::uint32_t x = next;
    for (int i = 0; i < 7; ++i)
        x = next ^ (x << 5);
    x = x ^ (x >> 17);
    const std::uint32_t y = x;
    for (int i = 0; i < 3; ++i)
        x = y ^ (x << 13);
    return x;
}

TEST(NoiseSource, AdvanceValues)
{
    std::uint32_t x = 1;
    advanceNoise(x);
    EXPECT_EQ(x, 270369u);
    advanceNoise(x);
    EXPECT_EQ(x, 67634689u);
    std::uint32_t zero = 0;
    advanceNoise(zero);
    EXPECT_EQ(zero, 0u);
    for (std::uint32_t state : {1u, 16386u, 0x80000000u, 0xffffffffu, 123456789u}) {
        std::uint32_t back = state;
        advanceNoise(back);
        EXPECT_EQ(previousNoise(back), state);
    }
}

TEST(NoiseSource, GuardThresholdEdge)
{
    const std::uint32_t state = 4000000000u;
    const double replacement = 4000000000.0 * 1.18e-17;
    const double justBelow = std::nextafter(1.18e-23, 0.0);
    struct Row {
        double in;
        bool replaced;
    };
    const Row rows[] = {
        {1.18e-23, false}, {-1.18e-23, false}, {justBelow, true}, {-justBelow, true},
        {0.0, true},       {-0.0, true},       {4.9e-324, true},  {1e-30, true},
        {0.5, false},      {-3.0, false},      {1e-20, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in);
        const double out = guardInput(row.in, state);
        if (row.replaced)
            EXPECT_EQ(out, replacement);
        else
            EXPECT_EQ(std::memcmp(&out, &row.in, sizeof out), 0);
    }
    EXPECT_LT(guardInput(0.0, 0xffffffffu), 5.07e-8);
    EXPECT_GT(guardInput(-0.0, 1u), 0.0);
}

// Dither of the extreme states: after the advance, the largest and the smallest state.
double ditherOf(double v, std::uint32_t nextState)
{
    std::uint32_t x = previousNoise(nextState);
    const double out = ditherOutput(v, x);
    EXPECT_EQ(x, nextState);
    return out - v;  // exact: the sum and v are within a factor of two
}

TEST(NoiseSource, DitherBoundPerOctave)
{
    struct Row {
        double v;
        double bound;  // 5.447e-8 for the octave 0.5 up to 1, halved per octave below
    };
    const Row rows[] = {
        {0.75, 5.447e-8},       {0.5, 5.447e-8},       {1.5, 1.0894e-7},
        {1.0, 1.0894e-7},       {1.0 - 1e-9, 1.0894e-7},  // narrows to 1.0f: larger bound
        {0.375, 5.447e-8 / 2},  {0.0123, 5.447e-8 / 64}, {-0.75, 5.447e-8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.v);
        const double high = ditherOf(row.v, 0xffffffffu);
        const double low = ditherOf(row.v, 1u);
        EXPECT_GT(high, 0.0);
        EXPECT_LT(low, 0.0);
        EXPECT_LE(high, row.bound);
        EXPECT_LE(-low, row.bound);
        EXPECT_GT(high, row.bound * 0.9999);  // the bound is reached, not just respected
    }
}

TEST(NoiseSource, DitherOfZeroUsesTheOctaveBelowOne)
{
    for (double v : {0.0, -0.0, 1e-50}) {
        SCOPED_TRACE(v);
        std::uint32_t x = previousNoise(0xffffffffu);
        const double out = ditherOutput(v, x);
        EXPECT_EQ(out - v, 0x1.d3e364a5e1fddp-25);  // (2^32 - 1 - 2147483647) 5.5e-36 2^62
        EXPECT_LE(out - v, 5.447e-8);
        EXPECT_GT(out - v, 5.44e-8);
    }
    std::uint32_t x = 1;
    const double d = ditherOutput(0.0, x);
    EXPECT_EQ(x, 270369u);  // advanced once
    EXPECT_EQ(d, -0x1.d3d450159b3e9p-25);  // (270369 - 2147483647) 5.5e-36 2^62
}

}  // namespace
