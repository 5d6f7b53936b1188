// An AVX-512 function: the instruction-set check accepts it in the AVX-512 kernel's file
// and refuses it in the AVX2 kernel's, which runs on processors without AVX-512.
#include <immintrin.h>

double widePart(const double* x) { return _mm512_reduce_add_pd(_mm512_loadu_pd(x)); }
