// The split coefficients' power: 0.564 raised to an exponent, correctly rounded to the
// nearest double. Machines and C libraries differ in the last bit of their power functions;
// a correctly rounded result is the one value they all approximate, and this one is found
// with plain double and 32-bit integer arithmetic only (no x87, no fused multiply-add, no
// library call), so it is the same on every processor, width and compiler.
//
// Defined in its own translation unit, built with the plain flags, so that no
// instruction-set variant of it can exist.
#pragma once

constexpr double kSplitBase = 0.564;

// Needs the default floating-point environment (round to nearest, no flush to zero).
double splitBasePower(double exponent);
