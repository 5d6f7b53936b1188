// The vector side of the division test, built with AVX2 and FMA like the kernel. Only
// intrinsics and the kernel's own code here: nothing shared with files built without them.
#include "ReciprocalChecks.h"

#include "KernelAvx2Ops.h"
#include "ReciprocalDivision.h"

// Divides four doubles at a time by the reciprocal pair and by the divisor itself, and compares
// the quotients as integers, so NaNs with equal bits match while 0.0 and -0.0 differ. The curve
// check compares whole curve results in the same way.
int firstReciprocalMismatch(const double* values, int count, int divisor, int from)
{
    const ReciprocalPair& pair = kCurveReciprocals[divisor];
    const __m256d c = _mm256_set1_pd(pair.divisor);
    // Starts at the group of four that holds from: 6 gives 4, and the lane test below passes over
    // 4 and 5. A remainder of fewer than four values is not compared, so count should be a
    // multiple of four.
    for (int i = from - from % 4; i + 4 <= count; i += 4) {
        const __m256d x = _mm256_loadu_pd(values + i);
        const __m256i fast = _mm256_castpd_si256(divideByReciprocal<Avx2Ops<2, false>>(x, pair));
        const __m256i exact = _mm256_castpd_si256(_mm256_div_pd(x, c));
        const int differ = ~_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(fast, exact))) & 0xf;
        for (int lane = 0; lane < 4; ++lane)
            if ((differ >> lane & 1) && i + lane >= from)
                return i + lane;
    }
    return count;
}

bool curvesMatchTrueDivision(const double* four)
{
    using Ops = Avx2Ops<2, false>;
    using FusedOps = Avx2Ops<2, true>;
    const __m256d band = _mm256_loadu_pd(four);
    const auto same = [](__m256d a, __m256d b) {
        const __m256i equal = _mm256_cmpeq_epi64(_mm256_castpd_si256(a), _mm256_castpd_si256(b));
        return _mm256_movemask_pd(_mm256_castsi256_pd(equal)) == 0xf;
    };
    // Results with true division, the reference for both the plain and the fused products.
    const __m256d sine = sineSaturate<Ops, true>(band);
    const __m256d versine = versineExpand<Ops, true>(band);
    return same(sineSaturate<Ops, false>(band), sine) &&
           same(versineExpand<Ops, false>(band), versine) &&
           same(sineSaturate<FusedOps, false>(band), sine) &&
           same(versineExpand<FusedOps, false>(band), versine);
}
