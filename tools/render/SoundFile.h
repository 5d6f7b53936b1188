// Audio files through libsndfile: opening an input, choosing the output's format, and
// writing through a SafeOutput's descriptor. Samples are normalised to +-1 as libsndfile
// does by default, and integer output clips rather than wraps.
#pragma once

#include <sndfile.h>

#include <string>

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

bool isDoubleFormat(int format);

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
    // Closes, reporting a write failure left pending; false with error.
    bool close(std::string& error);

    const SF_INFO& info() const { return fileInfo; }
    SNDFILE* handle() const { return file; }

private:
    SNDFILE* file = nullptr;
    SF_INFO fileInfo{};
    std::string filePath;
};
