// The operations the curves, the blend and the smoother are written in (BandShaping.h,
// BandFilter.h), on one double: the reference frame loop's form of them. Each kernel's Ops
// gives the same operations on vectors, lane by lane, so the one written form gives the
// reference's bits in every lane; the differential tests check that it does.
#pragma once

#include "ReciprocalDivision.h"

namespace {  // internal linkage, as for every per-sample step (see SoftClipper.h)

struct ScalarOps {
    using V = double;
    using Mask = bool;

    static double zero() { return 0.0; }
    static double set1(double v) { return v; }
    static double add(double a, double b) { return a + b; }
    static double sub(double a, double b) { return a - b; }
    static double mul(double a, double b) { return a * b; }
    // a < b ? a : b and a > b ? a : b, as the vector minimum and maximum give them.
    static double min(double a, double b) { return a < b ? a : b; }
    static double max(double a, double b) { return a > b ? a : b; }
    static bool less(double a, double b) { return a < b; }
    static double select(bool mask, double yes, double no) { return mask ? yes : no; }
    // v * -1 where mask holds, else v * 1, without a branch (the sign it reads is the
    // signal's). The vector forms flip the sign bit instead: the same bits but a NaN's sign,
    // which is never seen (comparisons ignore it, and NaN output is written as 0).
    static double flipSignWhere(bool mask, double v) { return v * (mask ? -1.0 : 1.0); }

    // x / the curves' divisor Index, divided for real whatever TrueDivision asks.
    template <bool TrueDivision, int Index>
    static double quotient(double x)
    {
        return x / kCurveReciprocals[Index].divisor;
    }
};

}  // namespace
