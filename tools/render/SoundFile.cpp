/*
 * Opens sound files through libsndfile, for reading or writing, and turns floating-point frames
 * into the samples an output format stores. A reader starts with openInput, after which
 * lengthKnown and announcedFrames tell how far the file's stated length can be relied on. A writer
 * calls openOutput, then write for each block, then close, and writeFailure words the reason when
 * a write comes up short. The format helpers serve both sides: the bit depth decides the rounding,
 * the bytes counted against a container's limit and the choice of the wide path.
 */
#include "SoundFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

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
// libsndfile's log of what it found in a header is a few hundred bytes.
constexpr int kLogRoom = 16384;

}  // namespace

// Zero stands for formats without a plain fixed sample size, such as ALAC; announcedFrames then
// has no way to turn bytes into frames and skips the log.
int plainSampleBytes(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// Float has no integer width, so it counts as 0 bits and stays off the wide path, as 16-bit does;
// 20-bit ALAC and anything wider takes it.
bool needsWidePath(int format)
{
    return isDouble(format) || integerBitsOf(format) > kFloatExactBits;
}

// Callers set the text inside a sentence with its own punctuation, so the library's closing dots
// and spaces are cut.
std::string libraryMessage(const char* text)
{
    std::string message = text ? text : "unknown error";
    while (!message.empty() && (message.back() == '.' || message.back() == ' '))
        message.pop_back();
    return message;
}

bool isDouble(int format) { return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE; }

// Zero means no integer width is known, and writeRounded then hands the samples over as floating
// point, unrounded.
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

// Rounds to a step of the given width and moves it to the top of an int, where libsndfile's int
// calls expect full scale. With 16 bits, 0.5 becomes step 16384, times 65536 gives 1073741824.
int roundedSample(double x, int bits)
{
    const double fullScale = std::ldexp(1.0, bits - 1);
    double step = std::nearbyint(x * fullScale);
    // NaN would pass through the clamp, and converting it to an integer is undefined.
    if (std::isnan(step))
        step = 0;
    // The positive side has one step fewer: at 16 bits, 1.0 rounds to 32768 and is held at 32767,
    // while -1.0 keeps -32768.
    step = std::clamp(step, -fullScale, fullScale - 1);
    return static_cast<int>(static_cast<int64_t>(step) * (int64_t{1} << (32 - bits)));
}

SoundFile::~SoundFile()
{
    // The library goes first because closing may still use the descriptor, which sf_open_fd was
    // told to leave open.
    if (file)
        sf_close(file);
    if (ownedFd >= 0)
        ::close(ownedFd);
}

bool SoundFile::openInput(const std::string& path, std::string& error)
{
    const bool standardInput = path == kStandardStream;
    filePath = standardInput ? "on standard input" : path;
    const int fd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            error = "The input " + path + " does not exist; check the path.";
        else if (errno == EMFILE || errno == ENFILE)
            error = "Cannot open the input " + path + ": too many files are open at once; raise the "
                    "limit (ulimit -n) or give fewer --jobs.";
        else
            error = "The input " + path + " cannot be read (" + std::strerror(errno) + ").";
        return false;
    }
    // Standard input belongs to the process, so it is never recorded as ours to close.
    if (!standardInput)
        ownedFd = fd;
    struct stat kind {};
    // Opening a folder read-only succeeds on Linux, so it has to be caught here to get its own
    // message.
    if (fstat(fd, &kind) == 0 && S_ISDIR(kind.st_mode)) {
        error = "The input " + path + " is a folder; give the audio files in it (with --output-dir "
                "for several).";
        return false;
    }
    // A pipe refuses lseek; this later decides whether the header's length counts for anything.
    seekable = lseek(fd, 0, SEEK_CUR) >= 0;
    fileInfo = SF_INFO{};
    file = sf_open_fd(fd, SFM_READ, &fileInfo, SF_FALSE);
    if (!file) {
        error = "The input " + filePath + " is not an audio file this program reads (" +
                libraryMessage(sf_strerror(nullptr)) +
                (seekable ? "); give WAV, AIFF, FLAC, CAF, Ogg, Opus or MP3."
                          : "); a pipe may carry WAV, AIFF, AU, CAF, Ogg, Opus or MP3, but FLAC "
                            "only as a named file.");
        return false;
    }
    if (fileInfo.channels < 1 || fileInfo.channels > kStereo) {
        error = "The input " + filePath + " has " + std::to_string(fileInfo.channels) +
                " channels; the effect is stereo, so give a mono or stereo file.";
        return false;
    }
    return true;
}

bool SoundFile::lengthKnown() const
{
    // A pipe's header is written before its length is known, so it may claim anything.
    return seekable && fileInfo.frames >= 0 && fileInfo.frames != SF_COUNT_MAX;
}

int64_t SoundFile::announcedFrames() const
{
    if (!seekable)
        return -1;
    int64_t announced = lengthKnown() ? fileInfo.frames : -1;
    // The header's own count survives only in the library's log: "data : 4000 (should be 2000)".
    const int sampleBytes = plainSampleBytes(fileInfo.format);
    if (sampleBytes == 0)
        return announced;
    // The buffer starts zeroed, so the text ends properly even if the library writes nothing.
    std::vector<char> log(kLogRoom);
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    std::istringstream lines(std::string(log.data()));
    for (std::string line; std::getline(lines, line);) {
        long long bytes = 0, actual = 0;
        // An AIFF's sound chunk counts 8 bytes of its own before the samples.
        const int header = std::sscanf(line.c_str(), " data : %lld (should be %lld)", &bytes, &actual) == 2 ? 0
                           : std::sscanf(line.c_str(), " SSND : %lld (should be %lld)", &bytes, &actual) == 2 ? 8
                                                                                                     : -1;
        // The larger count wins, which shows up a file cut short. For 16-bit stereo, 4000 bytes
        // are 4000 / (2 * 2) = 1000 frames, though only 500 are there; an AIFF would say 4008 for
        // the same.
        if (header >= 0 && bytes > header)
            announced = std::max<int64_t>(announced, (bytes - header) / (sampleBytes * fileInfo.channels));
    }
    return announced;
}

bool SoundFile::openOutput(int fd, const std::string& path, int format, int sampleRate,
                           std::string& error, const OutputLimits& limits)
{
    filePath = path == kStandardStream ? "on standard output" : path;
    fileInfo = SF_INFO{};
    fileInfo.format = format;
    fileInfo.channels = kStereo;
    fileInfo.samplerate = sampleRate;
    file = sf_open_fd(fd, SFM_WRITE, &fileInfo, SF_FALSE);
    if (!file) {
        error = "Cannot write the output " + filePath + " (" + libraryMessage(sf_strerror(nullptr)) + ").";
        return false;
    }
    integerBits = integerBitsOf(format);
    dataLimit = limits.dataBytes;
    containerName = limits.containerName;
    // Widths round up to whole bytes: 20 and 24 bits both take 3, so 6 a frame; float takes 8 and
    // double 16.
    bytesPerFrame = kStereo * (integerBits ? (integerBits + 7) / 8 : isDouble(format) ? 8 : 4);
    // The peak chunk of float files carries the time of writing; without it the same
    // render gives the same bytes.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (limits.autoDowngrade)
        sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    return true;
}

template <typename Sample>
sf_count_t SoundFile::writeRounded(const Sample* frames, sf_count_t count)
{
    // A limit of 0 means none. A block that would cross it is refused whole, before anything is
    // written, and the 0 returned tells the caller to ask writeFailure.
    if (dataLimit && dataWritten + static_cast<uint64_t>(count) * bytesPerFrame > dataLimit) {
        pastLimit = true;
        return 0;
    }
    dataWritten += static_cast<uint64_t>(count) * bytesPerFrame;
    if (integerBits == 0) {
        if constexpr (std::is_same_v<Sample, float>)
            return sf_writef_float(file, frames, count);
        else
            return sf_writef_double(file, frames, count);
    }
    const size_t samples = static_cast<size_t>(count) * kStereo;
    // The buffer only grows, so blocks of equal size allocate once.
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
    // This comes first because a refused block never reached the system, so errno says nothing
    // about it. The other causes are read from errno, so call this straight after the failure.
    if (pastLimit)
        return "The output " + filePath + " has reached the 4 GiB that " + containerName +
               " can hold; name it .w64, .rf64, .caf or .flac instead.";
    if (errno == ENOSPC)
        cause = "the disk is full; free some space and run again";
    else if (errno == EFBIG)
        cause = "the file reached the size limit set for this program (ulimit -f); raise it and run again";
    else if (errno == EPIPE)
        cause = "the program reading it stopped first";
    else
        cause = libraryMessage(sf_strerror(file)) + "; check the disk and run again";
    return "Cannot write the output " + filePath + ": " + cause + ".";
}

bool SoundFile::close(std::string& error)
{
    if (!file)
        return true;
    // The library completes the header while closing, so a full disk may show only now; the
    // destructor ignores this result, which makes an explicit close necessary for output.
    const int result = sf_close(file);
    // Cleared even on failure, so neither a second call nor the destructor closes the handle
    // again.
    file = nullptr;
    if (result != 0) {
        error = writeFailure();
        return false;
    }
    return true;
}
