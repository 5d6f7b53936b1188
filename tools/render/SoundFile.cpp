#include "SoundFile.h"

#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace {

constexpr int kStereo = 2;
// Integer samples up to this width survive the 32-bit path's float samples with room to
// spare; wider ones sit so close to the float's own resolution that the effect's dither,
// narrowed to a float, would move one in two samples of a loud 24-bit file by a step.
constexpr int kFloatExactBits = 16;

struct NamedFormat {
    const char* name;
    int format;
};

constexpr NamedFormat kContainers[] = {
    {"wav", SF_FORMAT_WAV}, {"aiff", SF_FORMAT_AIFF}, {"flac", SF_FORMAT_FLAC}};
constexpr NamedFormat kSampleTypes[] = {{"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24},
                                        {"pcm32", SF_FORMAT_PCM_32}, {"float", SF_FORMAT_FLOAT},
                                        {"double", SF_FORMAT_DOUBLE}};

template <size_t N>
int lookUp(const NamedFormat (&table)[N], const std::string& name)
{
    for (const auto& entry : table)
        if (name == entry.name)
            return entry.format;
    return 0;
}

template <size_t N>
const char* nameOf(const NamedFormat (&table)[N], int format)
{
    for (const auto& entry : table)
        if (format == entry.format)
            return entry.name;
    return "this";
}

}  // namespace

bool parseFormat(const std::string& text, FormatRequest& request, std::string& error)
{
    const size_t colon = text.find(':');
    request.container = lookUp(kContainers, text.substr(0, colon));
    request.sampleType = colon == std::string::npos ? 0 : lookUp(kSampleTypes, text.substr(colon + 1));
    if (request.container == 0 || (colon != std::string::npos && request.sampleType == 0)) {
        error = "The format '" + text + "' for --format is unknown; use wav, aiff or flac, "
                "optionally with :pcm16, :pcm24, :pcm32, :float or :double (e.g. wav:pcm24).";
        return false;
    }
    return true;
}

bool needsWidePath(int format)
{
    return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE || integerBitsOf(format) > kFloatExactBits;
}

int integerBitsOf(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 8;
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ALAC_16:
        return 16;
    case SF_FORMAT_ALAC_20:
        return 20;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_ALAC_24:
        return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32:
        return 32;
    default:
        return 0;
    }
}

int roundedSample(double x, int bits)
{
    const double fullScale = std::ldexp(1.0, bits - 1);
    double step = std::nearbyint(x * fullScale);
    if (std::isnan(step))
        step = 0;
    step = std::clamp(step, -fullScale, fullScale - 1);
    return static_cast<int>(static_cast<int64_t>(step) * (int64_t{1} << (32 - bits)));
}

bool outputFormat(int inputFormat, const FormatRequest& request, int sampleRate, int& format,
                  std::string& error)
{
    const int container = request.container ? request.container : (inputFormat & SF_FORMAT_TYPEMASK);
    const int sampleType = request.sampleType ? request.sampleType : (inputFormat & SF_FORMAT_SUBMASK);
    // The byte order follows the input only when the container stays the same.
    const int endian = request.container ? 0 : (inputFormat & SF_FORMAT_ENDMASK);
    format = container | sampleType | endian;
    SF_INFO probe{};
    probe.format = format;
    probe.channels = kStereo;
    probe.samplerate = sampleRate;
    if (!sf_format_check(&probe)) {
        error = std::string("The ") + nameOf(kContainers, container) + " format cannot hold " +
                nameOf(kSampleTypes, sampleType) + " samples; name a sample type that it can, "
                "e.g. --format flac:pcm24 or --format wav:float.";
        return false;
    }
    return true;
}

SoundFile::~SoundFile()
{
    if (file)
        sf_close(file);
}

bool SoundFile::openInput(const std::string& path, std::string& error)
{
    filePath = path;
    if (access(path.c_str(), R_OK) != 0) {
        error = "The input " + path + " does not exist or cannot be read; check the path.";
        return false;
    }
    fileInfo = SF_INFO{};
    file = sf_open(path.c_str(), SFM_READ, &fileInfo);
    if (!file) {
        error = "The input " + path + " is not an audio file this program reads (" +
                sf_strerror(nullptr) + "); use WAV, AIFF or FLAC.";
        return false;
    }
    if (fileInfo.channels < 1 || fileInfo.channels > kStereo) {
        error = "The input " + path + " has " + std::to_string(fileInfo.channels) +
                " channels; the effect is stereo, so give a mono or stereo file.";
        return false;
    }
    return true;
}

bool SoundFile::openOutput(int fd, const std::string& path, int format, int sampleRate,
                           std::string& error)
{
    filePath = path;
    fileInfo = SF_INFO{};
    fileInfo.format = format;
    fileInfo.channels = kStereo;
    fileInfo.samplerate = sampleRate;
    file = sf_open_fd(fd, SFM_WRITE, &fileInfo, SF_FALSE);
    if (!file) {
        error = "Cannot write the output " + path + " (" + sf_strerror(nullptr) + ").";
        return false;
    }
    integerBits = integerBitsOf(format);
    // The peak chunk of float files carries the time of writing; without it the same
    // render gives the same bytes.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return true;
}

template <typename Sample>
sf_count_t SoundFile::writeRounded(const Sample* frames, sf_count_t count)
{
    if (integerBits == 0) {
        if constexpr (std::is_same_v<Sample, float>)
            return sf_writef_float(file, frames, count);
        else
            return sf_writef_double(file, frames, count);
    }
    const size_t samples = static_cast<size_t>(count) * kStereo;
    if (scratch.size() < samples)
        scratch.resize(samples);
    for (size_t i = 0; i < samples; ++i)
        scratch[i] = roundedSample(frames[i], integerBits);
    return sf_writef_int(file, scratch.data(), count);
}

sf_count_t SoundFile::write(const float* frames, sf_count_t count) { return writeRounded(frames, count); }
sf_count_t SoundFile::write(const double* frames, sf_count_t count) { return writeRounded(frames, count); }

std::string SoundFile::writeFailure() const
{
    std::string cause;
    if (errno == ENOSPC)
        cause = "the disk is full; free some space and run again";
    else if (errno == EFBIG)
        cause = "the file reached the size limit set for this program (ulimit -f); raise it and run again";
    else
        cause = std::string(sf_strerror(file)) + "; check the disk and run again";
    return "Cannot write the output " + filePath + ": " + cause + ".";
}

bool SoundFile::close(std::string& error)
{
    if (!file)
        return true;
    const int result = sf_close(file);
    file = nullptr;
    if (result != 0) {
        error = writeFailure();
        return false;
    }
    return true;
}
