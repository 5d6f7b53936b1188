// Audio files through libsndfile: opening an input, choosing the output's format, and
// writing through a SafeOutput's descriptor. Samples are normalised to +-1 as libsndfile
// does by default; integer output is rounded to the nearest step and clipped at full scale
// here, since the library's own conversion floors.
#pragma once

#include <sndfile.h>

#include <string>
#include <vector>

// The output format a --format text asks for: a container and optionally a sample type.
struct FormatRequest {
    int container = 0;  // SF_FORMAT_WAV, _AIFF or _FLAC; 0 keeps the input's
    int sampleType = 0; // SF_FORMAT_PCM_16 ...; 0 keeps the input's
};

// Parses "wav", "aiff", "flac", optionally followed by ":pcm16", ":pcm24", ":pcm32",
// ":float" or ":double"; false with one sentence in error otherwise.
bool parseFormat(const std::string& text, FormatRequest& request, std::string& error);

// The full libsndfile format of a stereo output at rate; false with error when that
// container cannot hold those samples.
bool outputFormat(int inputFormat, const FormatRequest& request, int sampleRate, int& format,
                  std::string& error);

// Whether files of this sample type run through the effect's 64-bit path unless told
// otherwise: 64-bit float, and integers wider than 16 bits, whose every step the 32-bit
// path's float samples could not keep.
bool needsWidePath(int format);

// The bits of an integer sample type (8 to 32), 0 for float and coded types.
int integerBitsOf(int format);

// x scaled to a signed integer of bits bits as libsndfile reads it back (full scale 2^(bits-1)),
// rounded to nearest (ties to even) and clipped, returned left-justified in 32 bits as
// libsndfile's int calls take it.
int roundedSample(double x, int bits);

class SoundFile {
public:
    SoundFile() = default;
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Opens an input with one or two channels; false with one sentence in error.
    bool openInput(const std::string& path, std::string& error);
    // Opens a stereo output on fd, which stays its owner's; false with error.
    bool openOutput(int fd, const std::string& path, int format, int sampleRate,
                    std::string& error);
    // Writes interleaved stereo frames; the number written.
    sf_count_t write(const float* frames, sf_count_t count);
    sf_count_t write(const double* frames, sf_count_t count);
    // The sentence for a failed write, naming the file and the cause; call it right after
    // the failure, while errno still holds the system's reason.
    std::string writeFailure() const;
    // Closes, reporting a write failure left pending; false with error.
    bool close(std::string& error);

    const SF_INFO& info() const { return fileInfo; }
    SNDFILE* handle() const { return file; }

private:
    template <typename Sample>
    sf_count_t writeRounded(const Sample* frames, sf_count_t count);

    SNDFILE* file = nullptr;
    int integerBits = 0;  // of an integer output; 0 for float and coded outputs
    std::vector<int> scratch;
    SF_INFO fileInfo{};
    std::string filePath;
};
