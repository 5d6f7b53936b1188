/*
 * Emits the plain copy of scaled by computing 2x + 1.
 */
#include "Shared.h"

double plainPart(double x) { return scaled(x, 2.0); }
