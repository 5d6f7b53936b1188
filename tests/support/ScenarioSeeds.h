// The seeds of a test's random scenarios. Every scenario draws everything from its own seed,
// the instances' noise seeds included, and a failure names it; ZALVO_SEED=N then runs that
// scenario alone.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

inline std::vector<std::uint64_t> scenarioSeeds(std::uint64_t first, std::uint64_t count)
{
    if (const char* chosen = std::getenv("ZALVO_SEED")) {
        char* end = nullptr;
        const std::uint64_t seed = std::strtoull(chosen, &end, 10);
        if (*chosen < '0' || *chosen > '9' || *end != '\0') {
            std::fprintf(stderr, "ZALVO_SEED=%s is not a seed; give a whole number, e.g. ZALVO_SEED=17.\n",
                         chosen);
            std::exit(2);
        }
        // Said on every run, so that a run of one scenario is never taken for the full set.
        std::printf("ZALVO_SEED=%" PRIu64 ": running the scenario of seed %" PRIu64
                    " alone, instead of seeds %" PRIu64 " to %" PRIu64 "\n",
                    seed, seed, first, first + count - 1);
        return {seed};
    }
    std::vector<std::uint64_t> seeds;
    for (std::uint64_t seed = first; seed < first + count; ++seed)
        seeds.push_back(seed);
    return seeds;
}

// Noise seeds as construction makes them (16386 and above), from a scenario's generator.
template <typename Random>
std::uint32_t noiseSeedFrom(Random& random)
{
    std::uint32_t seed = 0;
    while (seed < 16386u)
        seed = static_cast<std::uint32_t>(random());
    return seed;
}
