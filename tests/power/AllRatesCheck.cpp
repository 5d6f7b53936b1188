// Every positive finite float sample rate, through the plug-in's own derivation of the three
// split exponents: which of the power's ways decides each one. Every exponent the quick
// estimate leaves goes to the accurate one, and every exponent that one leaves (none so far)
// to the exact way; each of them, the closest to a rounding boundary, is also compared with
// MPFR. With the estimates' error bounds this proves every coefficient the plug-in can derive
// correctly rounded. Opt-in (make check-power-all-rates): it takes a minute or so per width.
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "SplitBasePower.cpp"  // the ways, which are internal to it

#include "BlockValues.h"

namespace {

constexpr std::uint32_t kLargestFiniteFloat = 0x7f7fffffu;

struct Counts {
    long long rates = 0;
    long long exponents = 0;  // distinct from the previous rate's, in range
    long long toAccurate = 0;
    long long toExact = 0;
    long long wrong = 0;
};

double mpfrPower(double exponent)
{
    mpfr_t base, y, power;
    mpfr_inits2(53, base, y, power, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    mpfr_set_d(base, kSplitBase, MPFR_RNDN);
    mpfr_set_d(y, exponent, MPFR_RNDN);
    mpfr_subnormalize(power, mpfr_pow(power, base, y, MPFR_RNDN), MPFR_RNDN);
    const double result = mpfr_get_d(power, MPFR_RNDN);
    mpfr_clears(base, y, power, static_cast<mpfr_ptr>(nullptr));
    return result;
}

void check(std::uint32_t first, std::uint32_t end, Counts& counts, std::mutex& output)
{
    double previous[3] = {-1.0, -1.0, -1.0};
    for (std::uint32_t bits = first; bits < end; ++bits) {
        float rate;
        std::memcpy(&rate, &bits, sizeof rate);
        const BlockValues block = deriveBlockValues(rate, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f);
        const double exponents[3] = {block.coeffBase + kHMidSplitOffset,
                                     block.coeffBase + kLMidSplitOffset,
                                     block.coeffBase + kBassSplitOffset};
        const double coefficients[3] = {block.hMidCoeff, block.lMidCoeff, block.bassCoeff};
        ++counts.rates;
        for (int split = 0; split < 3; ++split) {
            const double y = exponents[split];
            double result;
            if (y == previous[split] || outsideRange(y, result))
                continue;
            previous[split] = y;
            ++counts.exponents;
            if (roundEstimate(quickEstimate(y), kQuickMargin, result))
                continue;
            ++counts.toAccurate;
            const double expected = mpfrPower(y);
            bool right = coefficients[split] == expected;
            if (!roundEstimate(accurateEstimate(y), kAccurateMargin, result)) {
                ++counts.toExact;
                right = right && exactPower(y) == expected;
            }
            if (!right) {
                ++counts.wrong;
                std::lock_guard<std::mutex> lock(output);
                std::printf("rate %a Hz, exponent %a: %a, correctly rounded %a\n",
                            static_cast<double>(rate), y, coefficients[split], expected);
            }
        }
    }
}

}  // namespace

int main()
{
    const auto started = std::chrono::steady_clock::now();
    const char* jobs = std::getenv("JOBS");
    unsigned threads = jobs ? static_cast<unsigned>(std::atoi(jobs)) : 0;
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    // Small slices handed out in turn, as the cost per rate varies along the range.
    constexpr std::uint32_t kSlice = 1u << 20;
    std::atomic<std::uint32_t> next{1};
    std::vector<Counts> counts(threads);
    std::mutex output;
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (;;) {
                const std::uint32_t first = next.fetch_add(kSlice);
                if (first > kLargestFiniteFloat)
                    return;
                const std::uint32_t end = std::min(first + kSlice, kLargestFiniteFloat + 1);
                check(first, end, counts[t], output);
            }
        });
    for (std::thread& thread : pool)
        thread.join();
    Counts total;
    for (const Counts& c : counts) {
        total.rates += c.rates;
        total.exponents += c.exponents;
        total.toAccurate += c.toAccurate;
        total.toExact += c.toExact;
        total.wrong += c.wrong;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%lld float rates, %lld exponents with a finite nonzero power (repeats of the rate before skipped): the "
                "quick estimate decided all but %lld, the accurate one all but %lld; %lld "
                "wrong (%.0f s, %u threads)\n",
                total.rates, total.exponents, total.toAccurate, total.toExact, total.wrong,
                seconds, threads);
    return total.wrong == 0 ? 0 : 1;
}
