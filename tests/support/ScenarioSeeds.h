// The seeds of a test's random scenarios. Every scenario draws everything from its own seed,
// the instances' noise seeds included, and a failure names it; ZALVO_SEED=N then runs that
// scenario alone.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

inline std::vector<std::uint64_t> scenarioSeeds(std::uint64_t first, std::uint64_t count)
{
    if (const char* chosen = std::getenv("ZALVO_SEED"))
        return {std::strtoull(chosen, nullptr, 10)};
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
