// Audio files through libsndfile: opening an input, choosing the output's format, and
// writing through a SafeOutput's descriptor. Samples are normalised to +-1 as libsndfile
// does by default; integer output is rounded to the nearest step and clipped at full scale
// here, since the library's own conversion floors.
#pragma once

#include <sndfile.h>

#include "OggSerial.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Whether files of this sample type run through the effect's 64-bit path unless told
// otherwise: 64-bit float, and integers wider than 16 bits, whose every step the 32-bit
// path's float samples could not keep.
bool needsWidePath(int format);

// The bits of an integer sample type (8 to 32), 0 for float and coded types.
int integerBitsOf(int format);

bool isDouble(int format);

// Bytes of one sample of an uncoded type, 0 for a coded one.
int plainSampleBytes(int format);

// libsndfile's message without its label and closing full stop, to sit inside a sentence.
std::string libraryMessage(const char* text);

// x scaled to a signed integer of bits bits as libsndfile reads it back (full scale 2^(bits-1)),
// rounded to nearest (ties to even) and clipped, returned left-justified in 32 bits as
// libsndfile's int calls take it.
int roundedSample(double x, int bits);

// The name that stands for standard input or output.
constexpr const char* kStandardStream = "-";

// What the output's container needs of the writer beyond its format.
struct OutputLimits {
    bool autoDowngrade = false;  // RF64 that becomes WAV if it stays small
    uint64_t dataBytes = 0;      // the container holds no more samples than this; 0: no limit
    std::string containerName;   // for the sentence when the limit is reached
    std::string advice;          // what to do then
};

class SoundFile {
public:
    SoundFile() = default;
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Opens an input with one or two channels ("-": standard input), reading it through one
    // descriptor from start to end, so a pipe serves as well as a file; false with one
    // sentence in error.
    bool openInput(const std::string& path, std::string& error);
    // Whether the input's header says how many frames it holds (a pipe's may not).
    bool lengthKnown() const;
    // The frames the input's header announces, for the containers whose header counts them
    // exactly (not MP3's estimate); -1 when not known.
    int64_t announcedFrames() const;
    // Opens a stereo output on fd, which stays its owner's; false with error.
    bool openOutput(int fd, const std::string& path, int format, int sampleRate,
                    std::string& error, const OutputLimits& limits = {});
    // Writes interleaved stereo frames; the number written.
    sf_count_t write(const float* frames, sf_count_t count);
    sf_count_t write(const double* frames, sf_count_t count);
    // The sentence for a failed write, naming the file and the cause; call it right after
    // the failure, while errno still holds the system's reason.
    std::string writeFailure() const;
    // Closes, reporting a write failure left pending; false with error.
    bool close(std::string& error);

    const SF_INFO& info() const { return fileInfo; }
    // The file's name for sentences ("on standard input" for "-").
    const std::string& name() const { return filePath; }
    SNDFILE* handle() const { return file; }

private:
    template <typename Sample>
    sf_count_t writeRounded(const Sample* frames, sf_count_t count);

    SNDFILE* file = nullptr;
    std::unique_ptr<OggSerial> oggSerial;  // an Ogg output's bytes pass through it
    int ownedFd = -1;
    bool seekable = false;
    int integerBits = 0;  // of an integer output; 0 for float and coded outputs
    std::vector<int> scratch;
    uint64_t dataLimit = 0;
    uint64_t dataWritten = 0;
    int bytesPerFrame = 0;
    bool pastLimit = false;
    std::string containerName;
    std::string limitAdvice;
    SF_INFO fileInfo{};
    std::string filePath;
};
