// The vector side of the division test (ReciprocalChecks.cpp, built with AVX2 and FMA), in
// plain types so that the test itself is built like everything else.
#pragma once

#include <cstdint>

// fast[i] = values[i] by the reciprocal pair of curve divisor `divisor` (0..8), exact[i] =
// true division; count is a multiple of 4.
void reciprocalQuotients(const double* values, double* fast, double* exact, int count,
                         int divisor);

// Whether the kernel's sine and versine of these four band values give the same bits with
// the reciprocals as with true division.
bool curvesMatchTrueDivision(const double* four);
