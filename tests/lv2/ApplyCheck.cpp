// The other half of the lv2apply check (check-lv2apply.sh): writes the input file, and runs
// the same input through the library with our own host, one frame per run as lv2apply
// calls it, to compare with lv2apply's output bit for bit. Both files are 32-bit float WAV,
// so nothing is rounded on the way.
// Usage: zalvo_lv2_apply_check write INPUT.wav
//        zalvo_lv2_apply_check compare LIBRARY INPUT.wav OUTPUT.wav HIGH HMID LMID BASS OUT
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Lv2Host.h"

namespace {

constexpr int kRate = 48000;
constexpr int kFrames = 24000;
constexpr int kChannels = 2;

bool readAll(const char* path, SF_INFO& info, std::vector<float>& samples)
{
    info = SF_INFO{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "%s cannot be read (%s).\n", path, sf_strerror(nullptr));
        return false;
    }
    samples.resize(static_cast<std::size_t>(info.frames) * info.channels);
    const bool whole = sf_readf_float(file, samples.data(), info.frames) == info.frames;
    sf_close(file);
    if (!whole)
        std::fprintf(stderr, "%s ends early.\n", path);
    return whole;
}

// Two tones, noise, silence the guard replaces, and peaks that reach the clipper.
int write(const char* path)
{
    std::vector<float> samples(kFrames * kChannels);
    std::uint32_t noise = 99;
    for (int i = 0; i < kFrames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double n = static_cast<double>(static_cast<std::int32_t>(noise)) / 2147483648.0;
        const bool silent = i >= 9000 && i < 11000;
        samples[2 * i] = silent ? 0.0f : static_cast<float>(1.3 * std::sin(0.02 * i) + 0.1 * n);
        samples[2 * i + 1] = silent ? 0.0f : static_cast<float>(0.7 * std::sin(0.003 * i) - 0.2 * n);
    }
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path, SFM_WRITE, &info);
    if (!file || sf_writef_float(file, samples.data(), kFrames) != kFrames) {
        std::fprintf(stderr, "%s cannot be written (%s).\n", path, sf_strerror(file));
        if (file)
            sf_close(file);
        std::remove(path);
        return 1;
    }
    sf_close(file);
    return 0;
}

int compare(char** argv)
{
    std::string error;
    auto library = Lv2Library::open(argv[0], error);
    if (!library) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    SF_INFO inInfo, outInfo;
    std::vector<float> in, theirs;
    if (!readAll(argv[1], inInfo, in) || !readAll(argv[2], outInfo, theirs))
        return 1;
    if (inInfo.channels != kChannels || outInfo.channels != kChannels ||
        outInfo.frames != inInfo.frames || (outInfo.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT) {
        std::fprintf(stderr, "lv2apply's output %s is not the input's %lld stereo float frames.\n",
                     argv[2], static_cast<long long>(inInfo.frames));
        return 1;
    }
    // lv2apply never seeds rand: the noise seeds are the first draws after srand(1).
    std::srand(1);
    auto instance = Lv2Instance::create(library->descriptor, inInfo.samplerate, error);
    if (!instance) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (int index = 0; index < kParamCount; ++index)
        instance->controls[index] = std::strtof(argv[3 + index], nullptr);
    instance->activate();
    long differences = 0;
    for (sf_count_t frame = 0; frame < inInfo.frames; ++frame) {
        const float inLeft = in[2 * frame], inRight = in[2 * frame + 1];
        float outLeft = 0.0f, outRight = 0.0f;
        instance->run(&inLeft, &inRight, &outLeft, &outRight, 1);
        for (int channel = 0; channel < kChannels; ++channel) {
            const float ours = channel == 0 ? outLeft : outRight;
            const float lv2apply = theirs[2 * frame + channel];
            if (std::memcmp(&ours, &lv2apply, sizeof ours) != 0 && differences++ < 5)
                std::fprintf(stderr, "frame %lld, channel %d: lv2apply %.9g, our host %.9g\n",
                             static_cast<long long>(frame), channel, lv2apply, ours);
        }
    }
    if (differences) {
        std::fprintf(stderr, "%ld samples of lv2apply's output differ from our host's.\n",
                     differences);
        return 1;
    }
    std::printf("lv2apply and our host with 1-frame runs: %lld stereo frames, the same bits.\n",
                static_cast<long long>(inInfo.frames));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "write") == 0)
        return write(argv[2]);
    if (argc == 4 + 1 + kParamCount && std::strcmp(argv[1], "compare") == 0)
        return compare(argv + 2);
    std::fprintf(stderr, "Usage: zalvo_lv2_apply_check write INPUT.wav | zalvo_lv2_apply_check "
                         "compare LIBRARY INPUT.wav OUTPUT.wav HIGH HMID LMID BASS OUT\n");
    return 2;
}
