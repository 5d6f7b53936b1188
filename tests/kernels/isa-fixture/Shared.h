// The mistake the instruction-set check must catch: an inline function with outside
// linkage, compiled into a file built for AVX2 and into a plain one. The linker keeps one
// copy for both; linked with the AVX2 file first, it keeps the AVX2 one.
#pragma once

[[gnu::noinline]] inline double scaled(double x, double k) { return x * k + 1.0; }
