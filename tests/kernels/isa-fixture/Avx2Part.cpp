/*
 * Emits the AVX2 copy of scaled by computing 3x + 1.
 */
#include "Shared.h"

double avx2Part(double x) { return scaled(x, 3.0); }
