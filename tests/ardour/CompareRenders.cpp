// Compares a workstation's render with zalvo-render's of the same input and settings: the
// same length and channels, and every sample the same but for the dither. Both are 32-bit
// float renders whose dither, drawn from different noise seeds, moves each sample by less
// than one unit in the last place, so two renders differ by at most two such units; a
// difference at the level of the near-silence noise (below 2^-22) is also the dither's, as
// when the host ran the effect on silence before the render began.
// With --exact-from FRAMES the host's render must instead be the reference bit for bit from
// that frame on, as a bypassed effect plays its input.
// Usage: zalvo_compare_renders [--exact-from FRAMES] HOST_RENDER REFERENCE_RENDER
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr double kNoiseLevel = 1.0 / (1 << 22);
constexpr double kDitherUnits = 2.0;

bool readAll(const char* path, SF_INFO& info, std::vector<float>& samples)
{
    info = SF_INFO{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "The render %s cannot be read (%s); check that the host wrote it.\n",
                     path, sf_strerror(nullptr));
        return false;
    }
    samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t got = sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    if (got != info.frames) {
        std::fprintf(stderr, "The render %s ends early; check that the host finished it.\n", path);
        return false;
    }
    return true;
}

// The unit in the last place of a 32-bit float of this magnitude.
double floatUnit(double magnitude)
{
    int exponent = 0;
    std::frexp(magnitude, &exponent);
    return magnitude < 1.1754943508222875e-38 ? 1.401298464324817e-45
                                              : std::ldexp(1.0, exponent - 24);
}

}  // namespace

// Every sample of the host's render from frame `from` on must be the reference's.
int compareExact(const std::vector<float>& host, const std::vector<float>& reference,
                 int channels, long from)
{
    long differing = 0;
    long first = -1;
    for (std::size_t i = static_cast<std::size_t>(from) * static_cast<std::size_t>(channels);
         i < host.size(); ++i)
        if (std::memcmp(&host[i], &reference[i], sizeof(float)) != 0) {
            if (first < 0)
                first = static_cast<long>(i) / channels;
            ++differing;
        }
    std::printf("%zu frames x %d channels: ", host.size() / static_cast<std::size_t>(channels),
                channels);
    if (differing == 0) {
        std::printf("every sample from frame %ld on the reference's, bit for bit\n", from);
        return 0;
    }
    std::printf("%ld samples from frame %ld on differ from the reference's, the first in frame "
                "%ld\n", differing, from, first);
    return 1;
}

int main(int argc, char** argv)
{
    long exactFrom = -1;
    if (argc == 5 && std::strcmp(argv[1], "--exact-from") == 0) {
        char* end = nullptr;
        exactFrom = std::strtol(argv[2], &end, 10);
        if (*end || exactFrom < 0) {
            std::fprintf(stderr, "--exact-from takes a whole number of frames, not '%s'.\n",
                         argv[2]);
            return 2;
        }
        argv += 2;
        argc -= 2;
    }
    if (argc != 3) {
        std::fprintf(stderr,
                     "Give the host's render and the reference: %s [--exact-from FRAMES] HOST "
                     "REFERENCE\n",
                     argv[0]);
        return 2;
    }
    SF_INFO hostInfo, referenceInfo;
    std::vector<float> host, reference;
    if (!readAll(argv[1], hostInfo, host) || !readAll(argv[2], referenceInfo, reference))
        return 2;
    if (hostInfo.channels != referenceInfo.channels || hostInfo.frames != referenceInfo.frames ||
        hostInfo.samplerate != referenceInfo.samplerate) {
        std::fprintf(stderr,
                     "The renders differ in shape: %d channels, %lld frames at %d Hz against "
                     "%d, %lld at %d.\n",
                     hostInfo.channels, static_cast<long long>(hostInfo.frames),
                     hostInfo.samplerate, referenceInfo.channels,
                     static_cast<long long>(referenceInfo.frames), referenceInfo.samplerate);
        return 1;
    }
    if (exactFrom >= 0)
        return compareExact(host, reference, hostInfo.channels, exactFrom);
    long identical = 0;
    long outside = 0;
    long lastNoiseLevelFrame = -1;
    double largest = 0.0;
    double largestUnits = 0.0;  // beyond the noise level
    for (std::size_t i = 0; i < host.size(); ++i) {
        const double a = host[i];
        const double b = reference[i];
        const double difference = std::fabs(a - b);
        identical += a == b;
        largest = std::fmax(largest, difference);
        const double units = difference / floatUnit(std::fmax(std::fabs(a), std::fabs(b)));
        if (units <= kDitherUnits)
            continue;
        if (difference <= kNoiseLevel) {
            lastNoiseLevelFrame = static_cast<long>(i) / hostInfo.channels;
            continue;
        }
        largestUnits = std::fmax(largestUnits, units);
        ++outside;
    }
    std::printf("%lld frames x %d channels: %ld samples identical, largest difference %.3g, "
                "all others within %g units of the dither",
                static_cast<long long>(hostInfo.frames), hostInfo.channels, identical, largest,
                kDitherUnits);
    if (lastNoiseLevelFrame >= 0)
        std::printf(" (or below 2^-22, up to frame %ld)", lastNoiseLevelFrame);
    std::printf("\n");
    if (outside > 0) {
        std::printf("%ld samples differ by more than the dither (up to %.3g units).\n", outside,
                    largestUnits);
        return 1;
    }
    return 0;
}
