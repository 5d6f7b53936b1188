#include "Zalvo.h"

#include <cmath>

#include "BlockValues.h"
#include "StateChunk.h"

namespace {

// Seeds below this would start the xorshift sequence in a long run of tiny values.
constexpr std::uint32_t kMinimumNoiseSeed = 16386;

std::uint32_t drawNoiseSeed()
{
    std::uint32_t seed = 1;
    // Multiplying by 4294967295 negates modulo 2^32: a draw of 5 becomes 4294967291, and only a
    // draw of 0 stays below the minimum and is repeated. The start value of 1 forces a first draw.
    while (seed < kMinimumNoiseSeed)
        seed = static_cast<std::uint32_t>(std::rand()) * 4294967295u;
    return seed;
}

}  // namespace

Zalvo::Zalvo() : signal(), rateValues(deriveRateValues(kDefaultSampleRate))
{
    for (const ParameterInfo& parameter : kParameters)
        values[parameter.index].store(parameter.defaultValue, std::memory_order_relaxed);
    signal.noiseL = drawNoiseSeed();
    signal.noiseR = drawNoiseSeed();  // after the left: the seeds are successive draws
}

void Zalvo::setParameter(int index, float value)
{
    if (isParameter(index))
        values[index].store(value, std::memory_order_relaxed);
}

float Zalvo::parameter(int index) const
{
    return isParameter(index) ? values[index].load(std::memory_order_relaxed) : 0.0f;
}

void Zalvo::setSampleRate(float sampleRate) { rate.store(sampleRate, std::memory_order_relaxed); }

float Zalvo::sampleRate() const { return rate.load(std::memory_order_relaxed); }

void Zalvo::setBypass(bool on) { bypassed.store(on, std::memory_order_relaxed); }

bool Zalvo::bypass() const { return bypassed.load(std::memory_order_relaxed); }

void Zalvo::saveState(unsigned char (&bytes)[kStateSize]) const
{
    for (const ParameterInfo& parameter : kParameters)
        storeChunkValue(bytes + 4 * parameter.index, this->parameter(parameter.index));
}

void Zalvo::loadState(const unsigned char (&bytes)[kStateSize])
{
    for (const ParameterInfo& parameter : kParameters) {
        const float loaded = loadChunkValue(bytes + 4 * parameter.index);
        setParameter(parameter.index,
                     restoredChunkValue(loaded, this->parameter(parameter.index), parameter));
    }
}

// After the input stops the filters ring on; at every setting and rate they fall below
// -120 dB within 5 ms. Twice that, after the frame of latency, so that hosts which stop
// calling an effect once its tail has passed cut nothing audible.
std::uint32_t Zalvo::tailFrames() const
{
    constexpr double kRingSeconds = 0.01;
    constexpr std::uint32_t kMostFrames = 0xffffffffu;
    const double ring = std::ceil(kRingSeconds * usableSampleRate(sampleRate()));
    if (!(ring < static_cast<double>(kMostFrames - kLatencyFrames)))
        return kMostFrames;
    return kLatencyFrames + static_cast<std::uint32_t>(ring);
}
