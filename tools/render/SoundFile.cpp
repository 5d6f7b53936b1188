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
// What libsndfile reads from a pipe, every frame, and what only from a named file.
constexpr const char* kPipeContainers = "WAV, Wave64, AIFF, AU, Ogg or Opus";
constexpr const char* kNamedOnlyContainers = "FLAC, CAF, RF64 and MP3";
// An MP3 is told by its first bytes: an ID3 tag, or the 11 set bits of a frame's sync.
constexpr size_t kMp3SignBytes = 3;
// A pipe's writer may not have written that much yet: how long to wait for it.
constexpr int kPeekWaits = 100;
constexpr useconds_t kPeekWaitMicroseconds = 10000;

// Where libsndfile's log of a header gives the bytes of sample data the header announces:
// a line matching pattern, less the bytes of its own that the chunk counts. The 32-bit
// size fields mean "not known" by all ones.
struct AnnouncedData {
    int major;
    const char* pattern;  // ends in %n, which marks a whole match
    int ownBytes;
    bool sized32;
};
constexpr AnnouncedData kAnnouncedData[] = {
    {SF_FORMAT_WAV, " data : %lld (should be%n", 0, true},
    {SF_FORMAT_WAVEX, " data : %lld (should be%n", 0, true},
    {SF_FORMAT_AIFF, " SSND : %lld (should be%n", 8, true},
    {SF_FORMAT_AU, " Data Size : %lld (should be%n", 0, true},
    {SF_FORMAT_W64, " data : %lld%n", 24, false},
    {SF_FORMAT_RF64, " Data size : %lld%n", 0, false},
};
constexpr long long kUnknownSize32 = 0xffffffffLL;

// The first bytes waiting in a pipe, copied out by tee, so that they stay in it for
// libsndfile; empty where fd is not a pipe.
std::string pipeStart(int fd, size_t count)
{
    int probe[2];
    if (pipe2(probe, O_CLOEXEC) != 0)
        return {};
    std::string start;
    for (int wait = 0; wait < kPeekWaits; ++wait) {
        const ssize_t n = tee(fd, probe[1], count, 0);
        if (n <= 0)
            break;  // the input ended, or is no pipe
        start.resize(static_cast<size_t>(n));
        if (read(probe[0], start.data(), start.size()) != n || start.size() >= count)
            break;
        usleep(kPeekWaitMicroseconds);
    }
    close(probe[0]);
    close(probe[1]);
    return start;
}

// The sample rate in the summary closing libsndfile's log of the header it last failed to
// open (" Sample rate :   0"), which it checks after reading the header; false where the
// log has none, the header not having been read that far.
bool failedOpenSampleRate(long long& rate)
{
    std::vector<char> log(kLogRoom);
    sf_command(nullptr, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    std::istringstream lines(std::string(log.data()));
    bool found = false;
    for (std::string line; std::getline(lines, line);)
        found = std::sscanf(line.c_str(), " Sample rate : %lld", &rate) == 1 || found;
    return found;
}

bool looksLikeMp3(const std::string& start)
{
    const auto byte = [&](size_t i) { return i < start.size() ? static_cast<unsigned char>(start[i]) : 0; };
    return start.compare(0, 3, "ID3") == 0 || (byte(0) == 0xff && (byte(1) & 0xe0) == 0xe0);
}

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

std::string libraryMessage(const char* text)
{
    std::string message = text ? text : "unknown error";
    // The decoders' messages begin with a label of their own.
    const std::string label = "Error : ";
    if (message.compare(0, label.size(), label) == 0)
        message.erase(0, label.size());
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
    if (!standardInput)
        ownedFd = fd;
    struct stat kind {};
    if (fstat(fd, &kind) == 0 && S_ISDIR(kind.st_mode)) {
        error = "The input " + path + " is a folder; give the audio files in it (with --output-dir "
                "for several).";
        return false;
    }
    seekable = lseek(fd, 0, SEEK_CUR) >= 0;
    const auto namedOnly = [&](const char* what) {
        error = "The input " + filePath + " is " + what + " file, which cannot be read from a pipe; give it "
                "as a named file, or as one of " + kPipeContainers + ".";
        return false;
    };
    // libsndfile reads outside its buffer as it opens an MP3 from a pipe, so it is not let.
    if (!seekable && looksLikeMp3(pipeStart(fd, kMp3SignBytes)))
        return namedOnly("an MP3");
    fileInfo = SF_INFO{};
    file = sf_open_fd(fd, SFM_READ, &fileInfo, SF_FALSE);
    if (!file) {
        long long rate = 0;
        if (failedOpenSampleRate(rate) && rate < 1) {
            // All ones in a 32-bit field, or a rate no integer holds, comes out negative.
            error = "The header of the input " + filePath + " gives a sample rate " +
                    (rate == 0 ? "of 0 Hz" : "outside 1 to 2147483647 Hz") +
                    ", so the file is damaged; export it again, or import its samples as raw "
                    "audio at the rate they were recorded at.";
            return false;
        }
        error = "The input " + filePath + " is not an audio file this program reads (" +
                libraryMessage(sf_strerror(nullptr)) +
                (seekable ? "); give WAV, AIFF, FLAC, CAF, Ogg, Opus or MP3."
                          : "); a pipe may carry " + std::string(kPipeContainers) + ", but " +
                                kNamedOnlyContainers + " only as named files.");
        return false;
    }
    const int major = fileInfo.format & SF_FORMAT_TYPEMASK;
    // libsndfile finds no samples in a CAF from a pipe, and loses the start of an RF64.
    if (!seekable && (major == SF_FORMAT_CAF || major == SF_FORMAT_RF64))
        return namedOnly(major == SF_FORMAT_CAF ? "a CAF" : "an RF64");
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
    const int major = fileInfo.format & SF_FORMAT_TYPEMASK;
    // An MP3's length is an estimate from its size and first frames, which counts the
    // coder's delay and padding that the decoder leaves out; it announces nothing exact.
    if (major == SF_FORMAT_MPEG)
        return -1;
    int64_t announced = lengthKnown() ? fileInfo.frames : -1;
    // libsndfile trims the length to what a cut-short file holds; the header's own count
    // survives only in its log: "data : 4000 (should be 2000)".
    const int sampleBytes = plainSampleBytes(fileInfo.format);
    if (sampleBytes == 0)
        return announced;
    std::vector<char> log(kLogRoom);
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    std::istringstream lines(std::string(log.data()));
    for (std::string line; std::getline(lines, line);)
        for (const AnnouncedData& entry : kAnnouncedData) {
            long long bytes = 0;
            int matched = 0;
            if (entry.major != major || std::sscanf(line.c_str(), entry.pattern, &bytes, &matched) != 1 ||
                matched == 0 || (entry.sized32 && bytes == kUnknownSize32) || bytes <= entry.ownBytes)
                continue;
            announced = std::max<int64_t>(announced, (bytes - entry.ownBytes) / (sampleBytes * fileInfo.channels));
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
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG) {
        oggSerial = std::make_unique<OggSerial>(fd);
        file = sf_open_virtual(OggSerial::io(), SFM_WRITE, &fileInfo, oggSerial.get());
    } else {
        file = sf_open_fd(fd, SFM_WRITE, &fileInfo, SF_FALSE);
    }
    if (!file) {
        error = "Cannot write the output " + filePath + " (" + libraryMessage(sf_strerror(nullptr)) + ").";
        return false;
    }
    integerBits = integerBitsOf(format);
    dataLimit = limits.dataBytes;
    containerName = limits.containerName;
    limitAdvice = limits.advice;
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
    if (pastLimit)
        return "The output " + filePath + " has reached the 4 GiB that " + containerName + " can hold" +
               (limitAdvice.empty() ? "" : "; " + limitAdvice) + ".";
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
    const int result = sf_close(file);
    file = nullptr;
    if (result != 0 || (oggSerial && !oggSerial->finish())) {
        error = writeFailure();
        return false;
    }
    return true;
}
