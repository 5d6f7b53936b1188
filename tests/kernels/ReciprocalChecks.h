// The vector side of the division test (ReciprocalChecks.cpp, built with AVX2 and FMA), in
// plain types so that the test itself is built like everything else.
#pragma once

#include <cstdint>

// The index of the first value at or after `from` whose quotient by the reciprocal pair of
// curve divisor `divisor` (0..8) differs in any bit from true division, or count if none.
int firstReciprocalMismatch(const double* values, int count, int divisor, int from);

// Whether the kernel's sine and versine of these four band values give the same bits with
// the reciprocals, its products plain or fused, as with true division.
bool curvesMatchTrueDivision(const double* four);
