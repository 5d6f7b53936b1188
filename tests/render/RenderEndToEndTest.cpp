// zalvo-render driven from outside, as a user drives it: every test makes small files in a
// folder of its own, runs the built program and reads what it wrote. "The same" means the
// same bits as a direct run of the effect through the host loader.
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "OutputFormat.h"
#include "PluginHost.h"
#include "PresetFile.h"
#include "SoundFile.h"

// Runs the renderer as a child process and judges it by its exit code, its captured text and the
// files it leaves. main stores the paths of the program and the library, and must do so before a
// child is started or the effect is loaded. A typical test writes input with writeAudio, goes
// through run or runPiped down to spawn, then compares what readSamples returns with directRender,
// or hands the Result to expectRefusal. A fixture test owns a temporary folder that is also the
// child's working folder, so otherFiles can show what was left behind. A few tests call the format
// and sound file code in this process instead.
extern char** environ;

namespace {

// Set once by main, as an absolute path: the child changes to the test folder before the program
// is executed, so a relative path would be looked up there.
std::string rendererPath;
// Absolute for the same reason, and used twice: spawn passes it as the first --plugin, and
// directRender loads the same library into this process.
std::string pluginPath;

namespace fs = std::filesystem;

struct Result {
    // Stays -1 unless the child exited by itself, so a failed start, a death by signal and a kill
    // at the time limit look alike, and differ from real exit codes, which are 0 to 255.
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::string& path)
{
    // A file that cannot be opened gives an empty string, not an error. A test that compares two
    // files this way must also make sure that one of them holds something.
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

struct Audio {
    int rate = 48000;
    int channels = 2;
    int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    std::vector<double> samples;  // interleaved
    // Counts whole frames: 6 samples in 2 channels are 3 frames. channels must not be zero.
    size_t frames() const { return samples.size() / channels; }
};

// A test signal: a sweep of sines with a little noise, up to about -3 dBFS, left and right
// different so a swapped channel shows.
Audio testSignal(int frames, int channels = 2, int rate = 48000, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT)
{
    Audio audio;
    audio.rate = rate;
    audio.channels = channels;
    audio.format = format;
    // The seed is fixed, so equal arguments give equal samples. It must not be zero, since the
    // three xorshift steps below would turn zero into zero again.
    uint32_t noise = 12345;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            // Time also stands inside the bracket below, so the phase is 60t + 3000t² cycles. The
            // first channel therefore rises from 60 Hz to 6060 Hz within one second, and the
            // second runs at twice that.
            const double t = static_cast<double>(i) / rate;
            const double tone = 0.6 * std::sin(2 * M_PI * (60.0 + 3000.0 * t) * t * (c + 1));
            // noise / 2^32 lies between 0 and 1, so this adds at most 0.05 either way and the peak
            // stays within 0.65.
            audio.samples.push_back(tone + 0.1 * (noise / 4294967296.0 - 0.5));
        }
    return audio;
}

void writeAudio(const std::string& path, const Audio& audio)
{
    SF_INFO info{};
    info.samplerate = audio.rate;
    info.channels = audio.channels;
    info.format = audio.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // A failure here leaves only this helper; the calling test goes on and then fails for want of
    // the file.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // With no samples this writes zero frames and leaves a file that is just a header, which the
    // test of an empty input relies on.
    sf_writef_double(file, audio.samples.data(), static_cast<sf_count_t>(audio.frames()));
    sf_close(file);
}

// Reads as floats or doubles through libsndfile's default normalisation, as the renderer does.
template <typename Sample>
std::vector<Sample> readSamples(const std::string& path, SF_INFO& info)
{
    // libsndfile wants the format to be zero when it opens a file for reading, and callers reuse
    // one SF_INFO, so what the last file left there is cleared first.
    info = SF_INFO{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // An unreadable file gives no samples rather than a failure; it shows when the caller compares
    // with something that is not empty.
    if (!file)
        return {};
    // Read to the end, as a streamed file's header may not know its length.
    std::vector<Sample> samples, block(4096 * static_cast<size_t>(info.channels));
    for (;;) {
        sf_count_t got = 0;
        if constexpr (std::is_same_v<Sample, float>)
            got = sf_readf_float(file, block.data(), 4096);
        else
            got = sf_readf_double(file, block.data(), 4096);
        if (got <= 0)
            break;
        // got counts frames, not samples, and the last block is usually short: 5000 stereo frames
        // arrive as 4096 and 904, and the second round appends 1808 values. The rest of block
        // still holds old samples.
        samples.insert(samples.end(), block.begin(), block.begin() + got * info.channels);
    }
    sf_close(file);
    return samples;
}

struct Controls {
    // The tests pair index 0 with --high, 1 with --hmid, 2 with --lmid, 3 with --bass and 4 with
    // --out. An index that is not in the map keeps the effect's default.
    std::map<int, float> values;  // parameter index -> value
};

// The effect run directly through the host loader on interleaved samples (mono fed to both
// inputs), with the renderer's seeding of the noise and its latency handling.
template <typename Sample>
std::vector<Sample> directRender(const std::vector<Sample>& input, int channels, int rate,
                                 const Controls& controls, int block, bool compensate)
{
    std::string error;
    // Declared before the instance and therefore destroyed after it: the effect's code has to stay
    // loaded while the instance is torn down.
    auto library = PluginLibrary::open(pluginPath, error);
    // The state of rand belongs to the whole process, so earlier renders would shift the noise if
    // it were not started anew. Seeding comes before create, so that draws made during creation
    // also count from the seed.
    std::srand(1);
    auto instance = PluginInstance::create(library->entry("VSTPluginMain"), error);
    // The block size announced here is an upper bound that the loop below keeps to; only the last
    // block is smaller.
    instance->start(static_cast<float>(rate), block);
    for (const auto& [index, value] : controls.values)
        instance->setParameter(index, value);
    const size_t frames = input.size() / channels;
    const size_t latency = compensate ? static_cast<size_t>(instance->effect()->initialDelay) : 0;
    // The latency frames at the end stay zero and push the last delayed output out of the effect.
    // With 3000 frames and a latency of 1, 3001 frames are processed.
    std::vector<Sample> left(frames + latency), right(frames + latency);
    for (size_t i = 0; i < frames; ++i) {
        left[i] = input[i * channels];
        // For mono this is index i again, so both sides get the same sample; for stereo it is 2i +
        // 1.
        right[i] = input[i * channels + channels - 1];
    }
    std::vector<Sample> outLeft(left.size()), outRight(left.size());
    for (size_t start = 0; start < left.size(); start += block) {
        // The last block takes what is left: 3001 frames in blocks of 512 are five full blocks and
        // one of 441.
        const int n = static_cast<int>(std::min<size_t>(block, left.size() - start));
        Sample* in[2] = {left.data() + start, right.data() + start};
        Sample* out[2] = {outLeft.data() + start, outRight.data() + start};
        instance->process(in, out, n);
    }
    std::vector<Sample> output;
    // Leaving out the first latency frames undoes the delay, so the output is as long as the
    // input. It has two channels whatever the input had.
    for (size_t i = latency; i < left.size(); ++i) {
        output.push_back(outLeft[i]);
        output.push_back(outRight[i]);
    }
    return output;
}

// The renderer's command line, our library before args (a later --plugin replaces it).
std::vector<std::string> rendererCommand(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {rendererPath, "--plugin", pluginPath};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// An argv for exec: pointers into words, which must outlive it, and a closing null.
std::vector<char*> argvOf(std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

// The status of a renderer once it has ended, and what it wrote to errPath; a renderer that
// never started (pid -1) keeps the failed status, not another child's.
void collect(pid_t pid, const std::string& errPath, Result& result)
{
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = slurp(errPath);
    fs::remove(errPath);
}

class Render : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "zalvo-render-test-XXXXXX").string();
        // mkdtemp replaces the six X's in the string itself, so pattern holds the real name only
        // after this call. If it fails, the test body is not run.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    // Takes the whole tree away, so tests need not tidy up what they made. A file system mounted
    // inside has to be unmounted before this runs.
    void TearDown() override { fs::remove_all(folder); }

    // Names may include a subfolder, as in/f0.flac does. An absolute name would replace the folder
    // instead of extending it, as the / of fs::path works that way.
    std::string path(const std::string& name) const { return (fs::path(folder) / name).string(); }

    // Starts the renderer with our library and args; stdout and stderr go to the files named.
    pid_t start(const std::vector<std::string>& args, const std::string& outPath,
                const std::string& errPath, const std::string& inPath = "/dev/null") const
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child carries out these actions in the order they are added: stdin is opened before
        // the change of folder, stdout and stderr after it. Callers pass absolute paths, so the
        // difference does not show; a relative outPath would land in the test folder.
        posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
        // The test folder is the working folder, so a command slipped in through a name
        // would leave its mark there.
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const pid_t pid = spawn(args, actions);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // Spawns the renderer with our library and args under the given file actions; -1 when
    // it could not be started.
    pid_t spawn(const std::vector<std::string>& args, const posix_spawn_file_actions_t& actions) const
    {
        std::vector<std::string> all = rendererCommand(args);
        std::vector<char*> argv = argvOf(all);
        pid_t pid = -1;
        if (posix_spawn(&pid, rendererPath.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            return -1;
        return pid;
    }

    // Runs the renderer to the end (a later --plugin in args replaces ours); a run that
    // hangs is killed after limit and counts as failed. stdout goes to outPath if given.
    Result run(const std::vector<std::string>& args, const std::string& inPath = "/dev/null",
               std::string outPath = "",
               std::chrono::steady_clock::duration limit = std::chrono::minutes(1)) const
    {
        // Noted before outPath is filled in. It decides whether stdout is read into Result::out
        // and its file removed, or left in the caller's file with Result::out empty.
        const bool ownOut = outPath.empty();
        if (ownOut)
            outPath = path(".stdout");
        const std::string errPath = path(".stderr");
        Result result;
        const pid_t pid = start(args, outPath, errPath, inPath);
        if (pid > 0) {
            int status = 0;
            const auto deadline = std::chrono::steady_clock::now() + limit;
            // WNOHANG makes waitpid return 0 while the child still runs, so the loop can look at
            // the deadline between naps of 2 ms. A blocking wait could not stop a hung run.
            while (waitpid(pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    kill(pid, SIGKILL);
                    // Collects the killed child and stores its signal in status, which turns into
                    // -1 below.
                    waitpid(pid, &status, 0);
                    ADD_FAILURE() << "the run did not end in time";
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        result.err = slurp(errPath);
        // The capture files lie in the test folder and have to go before this returns, or
        // otherFiles would report them. remove accepts a file that is not there.
        fs::remove(errPath);
        if (ownOut) {
            result.out = slurp(outPath);
            fs::remove(outPath);
        }
        return result;
    }

    // Runs the renderer with stdin fed from a pipe (when piped is true, with the bytes given)
    // and stdout read from a pipe into Result::out when readOut is true.
    Result runPiped(const std::vector<std::string>& args, bool feed, const std::string& bytes,
                    bool readOut) const
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return {};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        if (feed)
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        else
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (readOut)
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const std::string errPath = path(".stderr");
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (int fd : {in[0], in[1], out[0], out[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        const pid_t pid = spawn(args, actions);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        std::thread writer([&] {
            for (size_t done = 0; feed && done < bytes.size();) {
                const ssize_t n = write(in[1], bytes.data() + done, bytes.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            close(in[1]);
        });
        Result result;
        char buffer[65536];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
            result.out.append(buffer, static_cast<size_t>(n));
        close(out[0]);
        writer.join();
        collect(pid, errPath, result);
        return result;
    }

    // Names in the folder apart from the given ones, so a left-over temporary file shows.
    std::vector<std::string> otherFiles(const std::vector<std::string>& expected) const
    {
        // Only the top level is listed: a subfolder counts as one name and its contents go unseen,
        // so tests that care count its entries themselves. The order is unspecified, which does
        // not matter as callers compare with an empty list.
        std::vector<std::string> others;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end())
                others.push_back(name);
        }
        return others;
    }

    void interruptEachWay(const std::string& into, const std::vector<int>& signals) const;

    // Has no trailing slash, so code that joins paths as plain text, such as writesInto, adds one
    // itself.
    std::string folder;
};

// One sentence on one line, naming what it is about, and a failing exit code.
void expectRefusal(const Result& result, const std::string& mentioned)
{
    // A crash also gives a status other than 0, but it leaves no matching sentence on stderr, so
    // the next two checks tell it from a refusal.
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.err.find(mentioned), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

TEST_F(Render, FormatsAndRatesRoundTrip)
{
    struct Case {
        const char* name;
        int format;
        int rate;
    };
    const Case cases[] = {
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100},
        {"b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000},
        {"c.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 96000},
        {"d.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050},
        {"e.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 88200},
        {"f.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 32000},
        {"g.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 192000},
        {"h.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100},
        {"i.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 11025},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAudio(path(c.name), testSignal(1000, 2, c.rate, c.format));
        const Result result = run({"--quiet", path(c.name), path(std::string("out-") + c.name)});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        SF_INFO in{}, out{};
        readSamples<float>(path(c.name), in);
        readSamples<float>(path(std::string("out-") + c.name), out);
        // Compared whole, byte order bits included, where later tests mask the format down to
        // container and sample type.
        EXPECT_EQ(out.format, in.format);
        EXPECT_EQ(out.samplerate, c.rate);
        EXPECT_EQ(out.channels, 2);
        // The effect delays by one sample, yet the length must not change: the delay is taken off
        // the front and made up at the end.
        EXPECT_EQ(out.frames, 1000);
    }
    // --format changes the container and, where it must, the sample type: float into FLAC
    // becomes its nearest, 24-bit; naming a sample type FLAC cannot hold is refused.
    const Result noFloatFlac = run({path("d.wav"), path("d.flac"), "--format", "flac:float"});
    expectRefusal(noFloatFlac, "flac");
    EXPECT_FALSE(fs::exists(path("d.flac")));
    // Needs no --force, because the refused run before it left no d.flac behind.
    ASSERT_EQ(run({"--quiet", "--format", "flac", path("d.wav"), path("d.flac")}).status, 0);
    SF_INFO converted{};
    readSamples<float>(path("d.flac"), converted);
    EXPECT_EQ(converted.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    EXPECT_EQ(converted.samplerate, 22050);
}

TEST_F(Render, EqualsADirectRunToTheBit)
{
    // Index 2, --lmid, is missing here and in the options below, so it stays at the default on
    // both sides.
    const Controls controls{{{0, 0.8f}, {1, 0.3f}, {3, 0.1f}, {4, 0.9f}}};
    const std::vector<std::string> settings = {"--high", "0.8", "--hmid", "0.3", "--bass", "0.1",
                                               "--out", "0.9", "--quiet"};
    auto with = [&](std::vector<std::string> extra) {
        extra.insert(extra.begin(), settings.begin(), settings.end());
        return extra;
    };
    // 32-bit path: a float file, with its dither; the block size of the run does not matter.
    Audio audio = testSignal(3000);
    writeAudio(path("in.wav"), audio);
    // Blocks of 100 and of 1 are set against the direct run's 512. State carried from block to
    // block, the noise included, must not depend on where the blocks are cut.
    ASSERT_EQ(run(with({"--block", "100", path("in.wav"), path("out.wav")})).status, 0);
    ASSERT_EQ(run(with({"--block", "1", path("in.wav"), path("out1.wav")})).status, 0);
    ASSERT_EQ(run(with({"--no-latency-compensation", path("in.wav"), path("raw.wav")})).status, 0);
    SF_INFO info{};
    const std::vector<float> input = readSamples<float>(path("in.wav"), info);
    const std::vector<float> rendered = readSamples<float>(path("out.wav"), info);
    EXPECT_TRUE(rendered == directRender(input, 2, 48000, controls, 512, true));
    EXPECT_TRUE(readSamples<float>(path("out1.wav"), info) == rendered);
    const std::vector<float> raw = readSamples<float>(path("raw.wav"), info);
    EXPECT_TRUE(raw == directRender(input, 2, 48000, controls, 512, false));
    // The raw stream is the compensated one a frame late (the effect's first output is silence
    // plus dither, and the last compensated frame comes from the zero fed after the end).
    ASSERT_EQ(raw.size(), rendered.size());
    // begin() + 2 skips one stereo frame, so 2999 frames are compared; the last rendered frame has
    // no partner in raw.
    EXPECT_TRUE(std::equal(raw.begin() + 2, raw.end(), rendered.begin()));

    // 64-bit path: a double file, and a float file forced onto it.
    audio.format = SF_FORMAT_WAV | SF_FORMAT_DOUBLE;
    writeAudio(path("in64.wav"), audio);
    ASSERT_EQ(run(with({path("in64.wav"), path("out64.wav")})).status, 0);
    const std::vector<double> input64 = readSamples<double>(path("in64.wav"), info);
    const std::vector<double> direct64 = directRender(input64, 2, 48000, controls, 512, true);
    EXPECT_TRUE(readSamples<double>(path("out64.wav"), info) == direct64);
    // The double output is part of the check: a float file would round the 64-bit result, and it
    // could no longer be compared to the bit.
    ASSERT_EQ(run(with({"--precision", "64", "--format", "wav:double", path("in.wav"), path("forced.wav")})).status, 0);
    // Going from float to double is exact, so this is the very input that the forced run works on.
    const std::vector<double> widened(input.begin(), input.end());
    EXPECT_TRUE(readSamples<double>(path("forced.wav"), info) ==
                directRender(widened, 2, 48000, controls, 512, true));
}

TEST_F(Render, MonoIsFedToBothInputsAndWrittenAsStereo)
{
    writeAudio(path("mono.wav"), testSignal(2000, 1));
    ASSERT_EQ(run({"--quiet", "--high", "0.9", path("mono.wav"), path("out.wav")}).status, 0);
    SF_INFO info{};
    const std::vector<float> input = readSamples<float>(path("mono.wav"), info);
    const std::vector<float> output = readSamples<float>(path("out.wav"), info);
    // info describes out.wav here, as the second read overwrote what the mono file had left in it.
    EXPECT_EQ(info.channels, 2);
    EXPECT_TRUE(output == directRender(input, 1, 48000, Controls{{{0, 0.9f}}}, 512, true));
}

TEST_F(Render, RefusesBadOptionsNamingThem)
{
    writeAudio(path("in.wav"), testSignal(100));
    const std::vector<std::vector<std::string>> cases = {
        {"--high", "1.5"}, {"--hmid", "-0.1"}, {"--lmid", "abc"}, {"--bass", ""}, {"--out", "nan"},
        {"--bass", "0.5x"}, {"--block", "0"}, {"--block", "-4"}, {"--block", "many"}, {"--block", "2.5"},
        {"--jobs", "0"}, {"--precision", "16"}, {"--format", "mp4"}, {"--format", "wav:pcm12"},
        {"--format", "mp3:pcm16"},
        {"--rate", "44100"}, {"--loud"}, {"--high"},
        // An empty name is a mistake, never a request for the default; nor is - a name for
        // the response, whose numbers go into a file beside it.
        {"--preset", ""}, {"--save-preset", ""}, {"--plugin", ""}, {"--response", ""},
        {"--output-dir", ""}, {"--response", "-"},
    };
    for (const auto& options : cases) {
        SCOPED_TRACE(options[0]);
        std::vector<std::string> args = options;
        if (options.size() > 1) {
            args.push_back(path("in.wav"));
            args.push_back(path("out.wav"));
        }
        expectRefusal(run(args), options[0]);
    }
    expectRefusal(run({path("in.wav")}), "one input and one output");
    expectRefusal(run({path("in.wav"), ""}), "The output file name is empty");
    expectRefusal(run({"", path("out.wav")}), "An input file name is empty");
    EXPECT_EQ(otherFiles({"in.wav"}), std::vector<std::string>{});
}

TEST_F(Render, ProtectsTheInputAndExistingFiles)
{
    writeAudio(path("in.wav"), testSignal(100));
    writeAudio(path("four.wav"), testSignal(100, 4));
    const std::string original = slurp(path("in.wav"));
    expectRefusal(run({path("four.wav"), path("out.wav")}), "4 channels");
    // --force rules out the other possible refusal, that the output exists, so this one can only
    // come from input and output being the same file.
    expectRefusal(run({"--force", path("in.wav"), path("in.wav")}), "input file itself");
    expectRefusal(run({"--force", path("in.wav"), folder + "/./in.wav"}), "input file itself");
    // A hard link has a path of its own but is the same file, so comparing the paths, even in
    // resolved form, would not find it.
    ASSERT_EQ(link(path("in.wav").c_str(), path("alias.wav").c_str()), 0);
    expectRefusal(run({"--force", path("in.wav"), path("alias.wav")}), "input file itself");
    expectRefusal(run({path("missing.wav"), path("out.wav")}), "missing.wav");
    std::ofstream(path("text.wav")) << "not audio";
    expectRefusal(run({path("text.wav"), path("out.wav")}), "text.wav");
    expectRefusal(run({path("in.wav"), path("no-such-folder/out.wav")}), "no-such-folder");
    EXPECT_TRUE(slurp(path("in.wav")) == original) << "the input changed";
    EXPECT_EQ(otherFiles({"in.wav", "four.wav", "alias.wav", "text.wav"}), std::vector<std::string>{});

    std::ofstream(path("old.wav")) << "keep me";
    expectRefusal(run({path("in.wav"), path("old.wav")}), "--force");
    EXPECT_EQ(slurp(path("old.wav")), "keep me");
    ASSERT_EQ(run({"--quiet", "--force", path("in.wav"), path("old.wav")}).status, 0);
    SF_INFO info{};
    // 100 frames of two channels: the old text has given way to a complete render.
    EXPECT_EQ(readSamples<float>(path("old.wav"), info).size(), 200u);
    struct stat written {};
    ASSERT_EQ(stat(path("old.wav").c_str(), &written), 0);
    // old.wav was created with mode 0666 less the umask, so others may read it under the common
    // umask 022. A replacement left with private permissions would fail here.
    EXPECT_NE(written.st_mode & S_IROTH, 0u) << "the finished file keeps usual permissions";
}

// A program file's bytes, big-endian, with fields a test may spoil.
std::vector<unsigned char> programFile(const std::vector<unsigned char>& chunk)
{
    // Gives a well-formed file of a 60-byte header and the chunk, 80 bytes in all for five floats.
    // As the tests below use it, offset 4 holds the size without the first 8 bytes, 16 the id, 24
    // the number of parameters and 56 the length of the chunk.
    return programFileBytes(0x7a6c766f /* zlvo */, 1, 5, "Test", chunk);
}

std::vector<unsigned char> chunkOf(std::initializer_list<float> values)
{
    // Each value takes four bytes, so five values make a chunk of 20; 0.5f becomes 00 00 00 3f.
    std::vector<unsigned char> chunk;
    for (float v : values) {
        unsigned char bytes[4];
        std::memcpy(bytes, &v, 4);  // little-endian, as the effect stores it
        chunk.insert(chunk.end(), bytes, bytes + 4);
    }
    return chunk;
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when the function returns. An existing file is overwritten, and an empty vector leaves an
    // empty file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

void putBigEndian(std::vector<unsigned char>& bytes, size_t offset, uint32_t value)
{
    // The highest byte goes first: 172 becomes 00 00 00 ac. The four bytes at offset must exist
    // already, as nothing is appended.
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

TEST_F(Render, PresetsWrittenLoadBackToTheSameChunk)
{
    const Result saved = run({"--high", "0.25", "--lmid", "0.75", "--out", "0.5", "--save-preset", path("a.fxp")});
    ASSERT_EQ(saved.status, 0) << saved.err;
    const std::string bytes = slurp(path("a.fxp"));
    ASSERT_EQ(bytes.size(), 80u);
    // The order is High, HMid, LMid, Bass, Out. The second and the fourth were not given on the
    // command line and hold the default, 0.5.
    const std::vector<unsigned char> expectedChunk = chunkOf({0.25f, 0.5f, 0.75f, 0.5f, 0.5f});
    EXPECT_EQ(bytes.substr(60), std::string(expectedChunk.begin(), expectedChunk.end()));
    EXPECT_EQ(bytes.substr(0, 4), "CcnK");
    EXPECT_EQ(bytes.substr(8, 4), "FPCh");
    EXPECT_EQ(bytes.substr(16, 4), "zlvo");
    // The length is given because the text contains a zero byte; the eighth character checks that
    // the name is terminated.
    EXPECT_EQ(bytes.substr(28, 8), std::string("Default\0", 8));

    // Loaded and saved again, the file is the same; --info shows the loaded values.
    ASSERT_EQ(run({"--preset", path("a.fxp"), "--save-preset", path("b.fxp")}).status, 0);
    // Comparing the whole file also covers the header, which the separate checks above only
    // sample.
    EXPECT_EQ(slurp(path("b.fxp")), bytes);
    const Result info = run({"--preset", path("a.fxp"), "--info"});
    EXPECT_NE(info.out.find("High     0.250000"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Latency:     1 sample"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Vendor:      kordavelle"), std::string::npos) << info.out;
    expectRefusal(run({"--preset", path("a.fxp"), "--save-preset", path("b.fxp")}), "--force");

    // A preset renders as the same settings given as options do; a bank as well.
    writeAudio(path("in.wav"), testSignal(500));
    ASSERT_EQ(run({"--quiet", "--preset", path("a.fxp"), path("in.wav"), path("p.wav")}).status, 0);
    ASSERT_EQ(run({"--quiet", "--high", "0.25", "--lmid", "0.75", "--out", "0.5", path("in.wav"), path("o.wav")}).status, 0);
    EXPECT_TRUE(slurp(path("p.wav")) == slurp(path("o.wav"))) << "the bytes differ";
    // The header of a bank is 160 bytes. Only the fields set below are filled in and the rest
    // stays zero, which the renderer has to accept.
    std::vector<unsigned char> bank(160, 0);
    // The four dots merely keep the place of the size field, which the next call fills in.
    const std::string head = "CcnK....FBCh";
    std::copy(head.begin(), head.end(), bank.begin());
    // The size leaves out the first 8 bytes of the file: 160 + 20 - 8 = 172.
    putBigEndian(bank, 4, 160 + 20 - 8);
    putBigEndian(bank, 12, 1);
    putBigEndian(bank, 16, 0x7a6c766f);
    putBigEndian(bank, 20, 1);
    // The length of the chunk fills the last four bytes of the header, directly before the chunk
    // that is appended next.
    putBigEndian(bank, 156, 20);
    bank.insert(bank.end(), expectedChunk.begin(), expectedChunk.end());
    writeBytes(path("a.fxb"), bank);
    ASSERT_EQ(run({"--quiet", "--preset", path("a.fxb"), path("in.wav"), path("b.wav")}).status, 0);
    EXPECT_TRUE(slurp(path("b.wav")) == slurp(path("o.wav"))) << "the bytes differ";
}

TEST_F(Render, RefusesForeignAndDamagedPresets)
{
    const std::vector<unsigned char> good = programFile(chunkOf({0.1f, 0.2f, 0.3f, 0.4f, 0.5f}));
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        const char* mentioned;
    };
    std::vector<Case> cases;
    // Copies the good file and overwrites a single four-byte field, so such a case has one thing
    // wrong and the message has to name that thing.
    auto spoiled = [&](const char* what, size_t offset, uint32_t value, const char* mentioned) {
        std::vector<unsigned char> bytes = good;
        putBigEndian(bytes, offset, value);
        cases.push_back({what, bytes, mentioned});
    };
    spoiled("magic", 0, 0x43636e4c, "preset header");
    // The right value is 80 - 8 = 72, so this is wrong by one.
    spoiled("size field", 4, 73, "size field");
    spoiled("other plug-in", 16, 0x41424344, "another plug-in");
    spoiled("plain values", 8, 0x4678436b /* FxCk */, "plain parameter values");
    spoiled("kind", 8, 0x41424344, "kind");
    spoiled("version", 12, 7, "version");
    spoiled("parameter count", 24, 4, "parameters");
    // 16 bytes are announced while 20 follow.
    spoiled("chunk size", 56, 16, "chunk size");
    // 40 bytes end inside the 60-byte header.
    cases.push_back({"truncated", std::vector<unsigned char>(good.begin(), good.begin() + 40), "preset header"});
    // This file agrees with itself, 24 bytes announced and 24 present. It is wrong only for this
    // effect, whose chunk has 20.
    std::vector<unsigned char> longChunk = programFile(std::vector<unsigned char>(24, 0));
    cases.push_back({"chunk of another size", longChunk, "24-byte"});
    cases.push_back({"empty", {}, "preset header"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(path("bad.fxp"), c.bytes);
        const Result result = run({"--preset", path("bad.fxp"), "--save-preset", path("out.fxp")});
        expectRefusal(result, c.mentioned);
        EXPECT_NE(result.err.find("bad.fxp"), std::string::npos);
        EXPECT_FALSE(fs::exists(path("out.fxp")));
    }
    // The same command accepts the undamaged file, which shows that the refusals came from the
    // damage. No refused run created out.fxp, so --force is not needed.
    writeBytes(path("good.fxp"), good);
    EXPECT_EQ(run({"--preset", path("good.fxp"), "--save-preset", path("out.fxp")}).status, 0);
    expectRefusal(run({"--preset", path("none.fxp"), "--info"}), "none.fxp");
}

TEST_F(Render, PresetsAreCheckedBeforeTheyAreRead)
{
    // Each is refused at once, naming the file and saying what it is, without reading it
    // whole and without a crash.
    const std::vector<unsigned char> good = programFile(chunkOf({0.1f, 0.2f, 0.3f, 0.4f, 0.5f}));
    fs::create_directory(path("presets"));
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a renderer
    // that simply opened it would hang until the time limit of run.
    ASSERT_EQ(mkfifo(path("fifo.fxp").c_str(), 0644), 0);
    std::vector<unsigned char> huge = good;
    // One byte over 64 KiB, the smallest size that must be refused. The good preset at the start
    // leaves the size as the only thing to object to.
    huge.resize(64 * 1024 + 1);
    writeBytes(path("huge.fxp"), huge);
    writeBytes(path("sparse.fxp"), good);
    ASSERT_EQ(truncate(path("sparse.fxp").c_str(), 2LL << 30), 0);  // 2 GiB, no disk used
    // A relative target is resolved from the link's own folder, so this leads to the presets
    // folder made above.
    ASSERT_EQ(symlink("presets", path("to-folder.fxp").c_str()), 0);
    const std::pair<std::string, std::string> cases[] = {
        {path("presets"), "a folder"},          {path("to-folder.fxp"), "a folder"},
        {"/dev/zero", "a character device"},    {path("fifo.fxp"), "a pipe (FIFO)"},
        {path("huge.fxp"), "larger than 64 KiB"}, {path("sparse.fxp"), "larger than 64 KiB"},
        {path("none.fxp"), "does not exist"},
    };
    for (const auto& [preset, what] : cases) {
        SCOPED_TRACE(preset);
        const Result result = run({"--preset", preset, "--info"});
        expectRefusal(result, preset);
        EXPECT_NE(result.err.find(what), std::string::npos) << result.err;
        // --info must not have printed part of its report before the preset was refused.
        EXPECT_EQ(result.out, "");
    }
    // A link to a good preset is followed.
    writeBytes(path("good.fxp"), good);
    ASSERT_EQ(symlink("good.fxp", path("link.fxp").c_str()), 0);
    EXPECT_NE(run({"--preset", path("link.fxp"), "--info"}).out.find("High     0.100000"), std::string::npos);
}

TEST_F(Render, SaysWhatIsWrongWithTheLibrary)
{
    auto withPlugin = [&](const std::string& plugin) { return run({"--plugin", plugin, "--info"}); };
    expectRefusal(withPlugin(path("none.so")), "does not exist");
    std::ofstream(path("text.so")) << "hello";
    expectRefusal(withPlugin(path("text.so")), "not a shared library");
    // The ELF header of an i386 object is enough to be told apart.
    std::ofstream(path("other.so"), std::ios::binary) << std::string("\x7f" "ELF\x01\x01\x01", 7) << std::string(64, '\0');
    expectRefusal(withPlugin(path("other.so")), "32-bit");
    // A real shared library that is not an effect: the one that reads sound files.
    Dl_info where{};
    // dladdr tells which loaded object contains sf_open, and so gives the library's path on
    // whatever system the tests run.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&sf_open), &where), 0);
    expectRefusal(withPlugin(where.dli_fname), "not a usable VST 2.4 effect");
}

TEST_F(Render, BatchWithSeveralJobsEqualsOneJob)
{
    fs::create_directory(path("one"));
    fs::create_directory(path("many"));
    fs::create_directory(path("in"));
    fs::create_directory(path("in/again"));
    std::vector<std::string> inputs;
    for (int i = 0; i < 6; ++i) {
        const std::string name = path("in/f" + std::to_string(i) + (i % 2 ? ".wav" : ".flac"));
        // Odd numbers are stereo float WAVs and even ones mono 24-bit FLACs, from 700 to 950
        // frames long, so a result filed under the wrong name would differ.
        writeAudio(name, testSignal(700 + 50 * i, 1 + i % 2, 44100,
                                    i % 2 ? SF_FORMAT_WAV | SF_FORMAT_FLOAT : SF_FORMAT_FLAC | SF_FORMAT_PCM_24));
        inputs.push_back(name);
    }
    // Two of the eight inputs have to fail: this one does not exist, and the second f1.wav, added
    // below, would land on the output of the first, since --output-dir keeps only the file name.
    inputs.push_back(path("in/missing.wav"));
    writeAudio(path("in/again/f1.wav"), testSignal(10));
    inputs.push_back(path("in/again/f1.wav"));
    auto batch = [&](const std::string& dir, const std::string& jobs) {
        std::vector<std::string> args = {"--quiet", "--bass", "0.9", "--jobs", jobs, "--output-dir", path(dir)};
        args.insert(args.end(), inputs.begin(), inputs.end());
        return run(args);
    };
    const Result one = batch("one", "1");
    const Result many = batch("many", "4");
    for (const Result* r : {&one, &many}) {
        // Failed inputs set the exit code but do not stop the batch; the six good ones are checked
        // below.
        EXPECT_EQ(r->status, 1);
        EXPECT_NE(r->err.find("missing.wav"), std::string::npos) << r->err;
        EXPECT_NE(r->err.find("two files named f1.wav"), std::string::npos) << r->err;
        EXPECT_NE(r->err.find("2 of 8 files failed"), std::string::npos) << r->err;
    }
    for (int i = 0; i < 6; ++i) {
        const std::string name = "f" + std::to_string(i) + (i % 2 ? ".wav" : ".flac");
        SCOPED_TRACE(name);
        const std::string single = slurp(path("one/" + name));
        // Two missing files would compare as equal empty strings, so one of them is first shown to
        // hold something.
        EXPECT_FALSE(single.empty());
        EXPECT_TRUE(single == slurp(path("many/" + name))) << "the bytes differ";
    }
    // Six outputs and no more, so the two failures left neither a partial nor a temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(path("many")), fs::directory_iterator()), 6);
    expectRefusal(run({"--output-dir", path("nowhere"), inputs[0]}), "nowhere");
}

// The CSV's rows of one quantity: level -> frequency -> value.
std::map<double, std::map<double, double>> csvRows(const std::string& text, const std::string& quantity)
{
    std::map<double, std::map<double, double>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, level, hz, value;
        std::getline(fields, name, ',');
        std::getline(fields, level, ',');
        std::getline(fields, hz, ',');
        std::getline(fields, value, ',');
        // Other rows, the heading among them, are skipped before their fields are parsed, as stod
        // throws on text. An empty level or value is stored as 0, and for a repeated level and
        // frequency the last value stays.
        if (name == quantity)
            rows[level.empty() ? 0 : std::stod(level)][std::stod(hz)] = value.empty() ? 0 : std::stod(value);
    }
    return rows;
}

// The value measured nearest a frequency (test frequencies sit on a 2 Hz grid).
double nearest(const std::map<double, double>& curve, double hz)
{
    // The curve must not be empty. lower_bound gives the first point at or above hz; when that is
    // the first of all, nothing lies below it to compare with.
    auto above = curve.lower_bound(hz);
    if (above == curve.begin())
        return above->second;
    auto below = std::prev(above);
    // Past the last point the one below is taken, and the test for end() comes first so that end()
    // is not read. With points at 28 and 34, 30 gives the one at 28, being 2 away and not 4; a tie
    // goes to the upper point.
    return above == curve.end() || hz - below->first < above->first - hz ? below->second : above->second;
}

TEST_F(Render, ResponseIsFlatAtTheCentreAndMovesWithABand)
{
    const Result centre = run({"--quiet", "--rate", "44100", "--response", path("centre.png")});
    ASSERT_EQ(centre.status, 0) << centre.err;
    // A PNG starts with a byte outside ASCII followed by the letters PNG, hence the offset of 1.
    EXPECT_EQ(slurp(path("centre.png")).substr(1, 3), "PNG");
    // The run was given only the picture's name; the table lies next to it under the same name
    // with .csv.
    const std::string table = slurp(path("centre.csv"));
    const auto gains = csvRows(table, "gain_db");
    ASSERT_EQ(gains.size(), 3u);  // -40, -20 and -6 dBFS
    for (const auto& [level, curve] : gains) {
        EXPECT_GE(curve.size(), 55u);
        EXPECT_EQ(curve.begin()->first, 20.0);
        EXPECT_EQ(curve.rbegin()->first, 20000.0);
        for (const auto& [hz, db] : curve)
            EXPECT_LT(std::fabs(db), 1e-4) << level << " dBFS at " << hz << " Hz";
    }
    // at throws if 1000 Hz was not measured, so a missing row fails the test instead of passing
    // unnoticed.
    for (const auto& [level, thd] : csvRows(table, "thd_percent"))
        EXPECT_LT(thd.at(1000.0), 1e-6) << level;
    // The split marks are the -3 dB points of the smoothing filters at 44100 Hz.
    const auto splits = csvRows(table, "split_hz")[0];
    ASSERT_EQ(splits.size(), 3u);
    const double expected[] = {77, 446, 3844};
    size_t i = 0;
    for (const auto& [hz, unused] : splits)
        EXPECT_EQ(std::round(hz), expected[i++]);

    // Bass at full is a boost where the bass band lies; High at zero cuts quiet highs.
    ASSERT_EQ(run({"--quiet", "--bass", "1", "--high", "0", "--response", path("moved.png")}).status, 0);
    const auto moved = csvRows(slurp(path("moved.csv")), "gain_db");
    EXPECT_GT(nearest(moved.at(-40), 30), 10.0);
    EXPECT_LT(nearest(moved.at(-40), 16000), -20.0);
    EXPECT_GT(nearest(moved.at(-6), 16000), nearest(moved.at(-40), 16000)) << "the expansion depends on level";
    // The figure that had to stay below 1e-6 at the centre must now exceed 0.01, which shows that
    // the distortion measurement reacts at all.
    EXPECT_GT(csvRows(slurp(path("moved.csv")), "thd_percent").at(-6).at(1000.0), 0.01);
    expectRefusal(run({"--response", path("moved.png")}), "--force");
}

TEST_F(Render, HelpAndTheClosingLine)
{
    const Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: zalvo-render"), std::string::npos);
    writeAudio(path("in.wav"), testSignal(48000));
    // stderr is a file here, so no bar, but the closing line with duration and speed.
    const Result loud = run({path("in.wav"), path("out.wav")});
    EXPECT_EQ(loud.status, 0);
    // Searching backwards from position 0 can match only at the very start, so nothing may precede
    // the closing line. 48000 frames at 48000 Hz are 1.00 s.
    EXPECT_EQ(loud.err.rfind("Processed 1.00 s of audio in ", 0), 0u) << loud.err;
    EXPECT_NE(loud.err.find("x real time)."), std::string::npos) << loud.err;
    EXPECT_EQ(loud.err.find('\r'), std::string::npos);
}

TEST_F(Render, DrawsAProgressBarOnlyOnATerminal)
{
    // The bar is drawn as soon as a run starts, so a short file shows it too.
    writeAudio(path("long.wav"), testSignal(48000 * 5));
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    // Held open here too, so what the renderer wrote stays readable after it ends.
    const int keepOpen = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    auto drawn = [&](const std::vector<std::string>& args) {
        fs::remove(path("out.wav"));
        int status = 0;
        const pid_t pid = start(args, "/dev/null", terminal);
        waitpid(pid, &status, 0);
        std::string text;
        char buffer[4096];
        fcntl(master, F_SETFL, O_NONBLOCK);
        for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    };
    const std::string bar = drawn({"--block", "64", path("long.wav"), path("out.wav")});
    EXPECT_NE(bar.find("\r["), std::string::npos) << bar;
    EXPECT_NE(bar.find("elapsed 0:0"), std::string::npos) << bar;
    EXPECT_NE(bar.find("left "), std::string::npos) << bar;
    EXPECT_NE(bar.find("Processed 5.00 s of audio in "), std::string::npos) << bar;
    EXPECT_EQ(drawn({"--quiet", "--block", "64", path("long.wav"), path("out.wav")}), "");
    // No bar before the first input opens, and a message starts a line of its own, the bar
    // cleared first.
    const std::string missing = drawn({path("missing.wav"), path("out.wav")});
    EXPECT_EQ(missing.find('['), std::string::npos) << missing;
    EXPECT_EQ(missing.rfind("zalvo-render: The input", 0), 0u) << missing;
    fs::create_directory(path("od"));
    const std::string batch = drawn({"--jobs", "1", "--block", "64", "--output-dir", path("od"), path("long.wav"),
                                     path("missing.wav")});
    const size_t message = batch.find("zalvo-render: The input");
    ASSERT_NE(message, std::string::npos) << batch;
    EXPECT_NE(batch.find("\r["), std::string::npos) << batch;
    EXPECT_TRUE(message == 0 || batch[message - 1] == '\r' || batch[message - 1] == '\n') << batch;
    close(keepOpen);
    close(master);
}

// Lowers one of this process's limits while it lives; a renderer started meanwhile inherits it.
class LimitHeld {
public:
    LimitHeld(int resource, rlim_t soft) : resource(resource)
    {
        getrlimit(resource, &previous);
        rlimit lowered = previous;
        // Only the soft limit goes down. The hard one stays where it was, so the destructor can
        // raise the soft limit again without privileges.
        lowered.rlim_cur = soft;
        setrlimit(resource, &lowered);
    }
    ~LimitHeld() { setrlimit(resource, &previous); }

private:
    int resource;
    // Both limits as they were at construction, which the destructor puts back.
    rlimit previous{};
};

TEST_F(Render, NamesAreNeverReadAsCode)
{
    // Each name tries to end the plotting program's quoted text or to reach a shell; a
    // command that ran would leave a file named pwned... in the working folder, the test's.
    const std::vector<std::string> names = {
        "x\nsystem \"touch pwned1\"\ny.png",
        "q'uote';system 'touch pwned2';'.png",
        "back\\slash\\'\nsystem \"touch pwned3\" #.png",
        "tick`touch pwned4`$(touch pwned5).png",
        "semi; ! touch pwned6\n!touch pwned7\n.png",
        "quote\"\nset output \"elsewhere.png\"\n.png",
    };
    writeAudio(path("in.wav"), testSignal(100));
    std::vector<std::string> expected = {"in.wav"};
    for (const std::string& png : names) {
        SCOPED_TRACE(png);
        // --response writes two files; the table's name is the picture's with the last four
        // characters, .png, exchanged for .csv.
        const std::string csv = png.substr(0, png.size() - 4) + ".csv";
        const Result drawn = run({"--quiet", "--rate", "8000", "--response", path(png)});
        EXPECT_EQ(drawn.status, 0) << drawn.err;
        EXPECT_EQ(slurp(path(png)).substr(0, 4), "\x89PNG");
        EXPECT_NE(slurp(path(csv)).find("gain_db"), std::string::npos);
        // The same names for a rendered file and a preset.
        const std::string wav = png + ".wav", fxp = png + ".fxp";
        EXPECT_EQ(run({"--quiet", path("in.wav"), path(wav)}).status, 0);
        EXPECT_EQ(run({"--save-preset", path(fxp)}).status, 0);
        expected.insert(expected.end(), {png, csv, wav, fxp});
    }
    // Apart from a pwned file this would also report elsewhere.png, the output that the last name
    // tries to set.
    EXPECT_EQ(otherFiles(expected), std::vector<std::string>{});
}

// The file type and device of whatever is at path, not following a link.
std::pair<mode_t, dev_t> kindAt(const std::string& path)
{
    struct stat entry {};
    // {0, 0} means that nothing is there. Existing entries have a type other than 0, so callers
    // can test for it.
    if (lstat(path.c_str(), &entry) != 0)
        return {0, 0};
    // For a device the number says which one it is, so a node exchanged for another of the same
    // type would show as well.
    return {entry.st_mode & S_IFMT, entry.st_rdev};
}

bool makeSocket(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The struct starts zeroed and its last byte is left alone, so the path stays terminated. The
    // path has to fit into the short fixed array sun_path.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // bind creates the entry in the folder, and closing the descriptor does not remove it, so a
    // socket file stays behind for the tests.
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

// Everything but a regular file is refused, even with --force, and stays as it was; through
// a link too.
class RenderSpecialFiles : public Render {
protected:
    void expectNotReplaced(const std::vector<std::pair<std::string, std::string>>& cases,
                           const std::string& stdoutPath)
    {
        for (const auto& [name, kind] : cases) {
            SCOPED_TRACE(name);
            const auto before = kindAt(path(name));
            // If nothing existed, before and after would both be {0, 0} and the last check below
            // would prove nothing.
            ASSERT_NE(before.first, 0u);
            // A render, a saved preset and a response plot are tried in turn, so each kind of
            // output has to refuse for itself.
            for (const std::vector<std::string>& args :
                 {std::vector<std::string>{"--force", path("in.wav"), path(name)},
                  std::vector<std::string>{"--force", "--save-preset", path(name)},
                  std::vector<std::string>{"--force", "--rate", "8000", "--response", path(name)}}) {
                const Result result = run(args, "/dev/null", stdoutPath);
                expectRefusal(result, name);
                EXPECT_NE(result.err.find(kind), std::string::npos) << result.err;
                // kindAt does not follow links, so a link must still be a link and not a file put
                // in its place.
                EXPECT_EQ(kindAt(path(name)), before);
            }
        }
    }
};

TEST_F(RenderSpecialFiles, ForceReplacesNothingButRegularFiles)
{
    writeAudio(path("in.wav"), testSignal(100));
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    ASSERT_TRUE(makeSocket(path("socket")));
    ASSERT_EQ(symlink("/dev/null", path("to-null").c_str()), 0);
    ASSERT_EQ(symlink("fifo", path("to-fifo").c_str()), 0);
    // /proc/self means whichever process follows the link, so in the renderer this leads to the
    // renderer's own stdout.
    ASSERT_EQ(symlink("/proc/self/fd/1", path("to-stdout").c_str()), 0);
    ASSERT_EQ(symlink("nothing", path("dangling").c_str()), 0);
    fs::create_directory(path("folder"));
    // The renderer's stdout is /dev/null here, so the link to its fd 1 leads to a device.
    expectNotReplaced({{"fifo", "FIFO"}, {"socket", "socket"}, {"to-null", "character device"},
                       {"to-fifo", "FIFO"}, {"to-stdout", "character device"},
                       {"dangling", "link to nothing"}, {"folder", "folder"}},
                      "/dev/null");
    // With stdout a pipe, the same link leads to the pipe.
    const Result piped = runPiped({"--force", path("in.wav"), path("to-stdout")}, false, "", true);
    expectRefusal(piped, "FIFO");
    // The sentence goes to stderr; no audio may have reached the pipe before the refusal.
    EXPECT_EQ(piped.out, "");
}

TEST_F(RenderSpecialFiles, ForceNeverReplacesADeviceNode)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    writeAudio(path("in.wav"), testSignal(100));
    ASSERT_EQ(mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(mknod(path("block").c_str(), S_IFBLK | 0600, makedev(7, 200)), 0);
    // The empty path lets run capture stdout in a file of its own, as no link here leads to it.
    expectNotReplaced({{"null", "character device"}, {"block", "block device"}}, "");
}

TEST_F(Render, ReplacingKeepsPermissionsOwnerAndFollowsLinks)
{
    writeAudio(path("in.wav"), testSignal(100));
    const bool root = geteuid() == 0;
    std::ofstream(path("private.wav")) << "old";
    // 0640 differs from what a new file usually gets, so permissions that were not carried over
    // would show.
    ASSERT_EQ(chmod(path("private.wav").c_str(), 0640), 0);
    if (root) {
        // Giving a file to another user takes root. The bare numbers need no matching account.
        ASSERT_EQ(chown(path("private.wav").c_str(), 1234, 5678), 0);
    }
    ASSERT_EQ(run({"--quiet", "--force", path("in.wav"), path("private.wav")}).status, 0);
    struct stat replaced {};
    ASSERT_EQ(stat(path("private.wav").c_str(), &replaced), 0);
    // 07777 covers the set-user, set-group and sticky bits besides the nine permission bits.
    EXPECT_EQ(replaced.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(replaced.st_uid, 1234u);
        EXPECT_EQ(replaced.st_gid, 5678u);
    }
    SF_INFO info{};
    EXPECT_EQ(readSamples<float>(path("private.wav"), info).size(), 200u);

    // A link is followed: the file it points to is replaced and the link stays a link.
    fs::create_directory(path("real"));
    std::ofstream(path("real/target.wav")) << "old";
    ASSERT_EQ(symlink("real/target.wav", path("link.wav").c_str()), 0);
    // The link's target exists, so writing through the link counts as replacing a file and needs
    // --force.
    expectRefusal(run({path("in.wav"), path("link.wav")}), "--force");
    EXPECT_EQ(slurp(path("real/target.wav")), "old");
    ASSERT_EQ(run({"--quiet", "--force", path("in.wav"), path("link.wav")}).status, 0);
    EXPECT_TRUE(fs::is_symlink(path("link.wav")));
    EXPECT_EQ(readSamples<float>(path("real/target.wav"), info).size(), 200u);
    EXPECT_EQ(otherFiles({"in.wav", "private.wav", "real", "link.wav"}), std::vector<std::string>{});
    // Only the target may be in there. A temporary file left beside it would go unseen by
    // otherFiles, which does not look into subfolders.
    EXPECT_EQ(std::distance(fs::directory_iterator(path("real")), fs::directory_iterator()), 1);
}

TEST_F(Render, IntegerOutputIsRoundedToNearest)
{
    // At the centre the effect passes its input unchanged, one sample late, give or take far
    // less than a step; compensated, an integer file comes back as it went in, except where
    // the clipper acts (beyond 0.955).
    constexpr double kClipperThreshold = 0.955;
    const int formats[] = {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_WAV | SF_FORMAT_PCM_24,
                           SF_FORMAT_FLAC | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
                           SF_FORMAT_AIFF | SF_FORMAT_PCM_16, SF_FORMAT_WAV | SF_FORMAT_PCM_U8};
    Audio audio = testSignal(48000);
    for (double& x : audio.samples)
        x *= 1.5;  // peaks near 0.98
    for (int format : formats) {
        SCOPED_TRACE(format);
        audio.format = format;
        // The AIFF data goes under a .wav name as well. libsndfile reads by content rather than by
        // name, and only sample values are compared here.
        const std::string name = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ? "in.flac" : "in.wav";
        writeAudio(path(name), audio);
        // The WAV and FLAC names come round again from format to format, so the earlier output has
        // to be replaced.
        ASSERT_EQ(run({"--quiet", "--force", path(name), path("out-" + name)}).status, 0);
        SF_INFO info{};
        const std::vector<double> input = readSamples<double>(path(name), info);
        const std::vector<double> output = readSamples<double>(path("out-" + name), info);
        ASSERT_EQ(output.size(), input.size());
        size_t changed = 0, clipped = 0;
        // Exact comparison works because both sides are whole steps of the same integer scale. A
        // sample of 100 steps that leaves the effect as 99.9999 has to be stored as 100; cutting
        // off the fraction would store 99 and count as changed.
        for (size_t i = 0; i < input.size(); ++i) {
            if (std::fabs(input[i]) > kClipperThreshold)
                ++clipped;
            else if (output[i] != input[i])
                ++changed;
        }
        EXPECT_EQ(changed, 0u) << "of " << input.size() << " samples";
        // The peaks come close to 0.65 x 1.5 = 0.975, beyond the threshold, so the exemption must
        // have been used; at zero the signal would have been too quiet to reach the clipper.
        EXPECT_GT(clipped, 0u);
    }
}

// Whether the process has a file in folder open, other than the input.
bool writesInto(pid_t pid, const std::string& folder, const std::string& input)
{
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = fs::read_symlink(fd.path(), error).string();
        if (target.rfind(folder + "/", 0) == 0 && target != input)
            return true;
    }
    return false;
}

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
constexpr bool kThreadSanitizer = __has_feature(thread_sanitizer);
#else
constexpr bool kThreadSanitizer = false;
#endif

// Every signal whose default action ends the process and that can be caught (the first
// and last real-time ones standing for all of them): the usual ways to stop a program, what
// a scheduler, a timer or a limit may send, and the faults, sent from outside here.
std::vector<int> endingSignals()
{
    std::vector<int> signals = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2,  SIGALRM, SIGXCPU,
                                SIGPROF, SIGVTALRM, SIGPWR,  SIGSTKFLT, SIGPOLL, SIGRTMIN, SIGRTMAX};
    // ThreadSanitizer runs a fault's handler the moment it comes, even inside the run time's
    // own locks, where the program then hangs; the other builds try the faults.
    if (!kThreadSanitizer)
        signals.insert(signals.end(), {SIGTRAP, SIGSYS, SIGABRT, SIGILL, SIGBUS, SIGFPE, SIGSEGV});
    return signals;
}

// In a sanitizer build the run time catches the faults itself, reports and exits, unless
// told to leave them to the program: while one of these lives, the renderers started are
// told so. Elsewhere the settings are read by nothing.
class SanitizersLeaveFaults {
public:
    SanitizersLeaveFaults()
    {
        for (Setting& setting : settings) {
            const char* value = getenv(setting.name);
            setting.had = value != nullptr;
            setting.before = value ? value : "";
            setenv(setting.name, (setting.before + ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0").c_str(), 1);
        }
    }
    ~SanitizersLeaveFaults()
    {
        for (const Setting& setting : settings)
            setting.had ? setenv(setting.name, setting.before.c_str(), 1) : unsetenv(setting.name);
    }
    SanitizersLeaveFaults(const SanitizersLeaveFaults&) = delete;
    SanitizersLeaveFaults& operator=(const SanitizersLeaveFaults&) = delete;

private:
    struct Setting {
        const char* name;
        bool had = false;
        std::string before;
    };
    Setting settings[2] = {{"ASAN_OPTIONS", false, ""}, {"TSAN_OPTIONS", false, ""}};
};

// Renders a long file into each output name in into, stops the run with each signal as
// soon as it writes, and checks that only what was there before is left: kept.wav, unchanged.
void Render::interruptEachWay(const std::string& into, const std::vector<int>& signals) const
{
    writeAudio(path("long.wav"), testSignal(48000 * 60));  // still rendering when the signal comes
    const SanitizersLeaveFaults leaveFaults;
    const std::string kept = into + "/kept.wav";
    std::ofstream(kept) << "keep me";
    for (int signalNumber : signals) {
        for (const std::string& output : {into + "/out.wav", kept}) {
            SCOPED_TRACE(std::to_string(signalNumber) + " " + output);
            const pid_t pid = start({"--quiet", "--force", "--block", "64", path("long.wav"), output},
                                    "/dev/null", "/dev/null");
            ASSERT_GT(pid, 0);
            for (int i = 0; i < 2000 && !writesInto(pid, into, path("long.wav")); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_TRUE(writesInto(pid, into, path("long.wav")));
            kill(pid, signalNumber);
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(into))
                names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
            const std::vector<std::string> before = into == folder ? std::vector<std::string>{"kept.wav", "long.wav"}
                                                                   : std::vector<std::string>{"kept.wav"};
            EXPECT_EQ(names, before);
            EXPECT_EQ(slurp(kept), "keep me");
        }
    }
}

TEST_F(Render, AnInterruptionLeavesNothingBehind)
{
    // Here the output is written unnamed, so even SIGKILL leaves nothing.
    std::vector<int> signals = endingSignals();
    signals.push_back(SIGKILL);
    interruptEachWay(folder, signals);
}

TEST_F(Render, AFileSizeLimitIsAClearError)
{
    writeAudio(path("in.wav"), testSignal(48000 * 10));  // 3.8 MB
    Result result;
    {
        // The limit of 1 MiB binds this process too, so the input is written before it and the
        // block ends right after the run. A write past the limit raises SIGXFSZ, which by default
        // ends the process; then there would be no sentence to check.
        LimitHeld limit(RLIMIT_FSIZE, 1 << 20);
        result = run({"--quiet", path("in.wav"), path("out.wav")});
    }
    expectRefusal(result, "out.wav");
    EXPECT_NE(result.err.find("size limit"), std::string::npos) << result.err;
    EXPECT_EQ(otherFiles({"in.wav"}), std::vector<std::string>{});
}

TEST_F(Render, PipesInAndOut)
{
    // Each input is opened once, so a pipe serves; - is standard input or output, and a
    // pipe on stdout takes a format written front to back (AU for a WAV input).
    writeAudio(path("in.wav"), testSignal(3000));
    const std::string bytes = slurp(path("in.wav"));
    ASSERT_EQ(run({"--quiet", path("in.wav"), path("plain.wav")}).status, 0);
    SF_INFO info{};
    // This render from a file is the yardstick for the cases below. Reading floats as doubles is
    // exact, so equal values mean equal bits.
    const std::vector<double> expected = readSamples<double>(path("plain.wav"), info);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool feed, readOut;
        int format;  // of what was written, in out.wav or on stdout
    };
    const int wavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // A WAV of a length not known in advance starts as RF64 and, staying small, ends as a
    // WAV of the extensible kind.
    const int grownWav = SF_FORMAT_WAVEX | SF_FORMAT_FLOAT;
    const Case cases[] = {
        {"- in", {"-", path("out.wav")}, true, false, grownWav},
        {"/dev/stdin in", {"/dev/stdin", path("out.wav")}, true, false, grownWav},
        {"- out to a pipe", {path("in.wav"), "-"}, false, true, SF_FORMAT_AU | SF_FORMAT_FLOAT},
        {"both pipes, as FLAC", {"--format", "flac", "-", "-"}, true, true, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result result = runPiped(args, c.feed, bytes, c.readOut);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // What came through the pipe is stored in out.wav whatever its format, so both kinds of
        // case are read in the same way; libsndfile goes by the content.
        if (c.readOut)
            std::ofstream(path("out.wav"), std::ios::binary) << result.out;
        const std::vector<double> rendered = readSamples<double>(path("out.wav"), info);
        EXPECT_EQ(info.format, c.format) << std::hex << info.format;
        // FLAC holds 24-bit integers here, so its samples are rounded and only their number can be
        // compared.
        if ((c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT)
            EXPECT_TRUE(rendered == expected);
        else
            EXPECT_EQ(rendered.size(), expected.size());
        // The next case writes the same name without --force.
        fs::remove(path("out.wav"));
    }
    // Redirected to a file, stdout takes any format; a pipe refuses one that is not streamed.
    ASSERT_EQ(run({"--quiet", path("in.wav"), "-"}, "/dev/null", path("redirected.wav")).status, 0);
    EXPECT_TRUE(readSamples<double>(path("redirected.wav"), info) == expected);
    EXPECT_EQ(info.format, wavFloat);
    const Result refused = runPiped({"--format", "wav", path("in.wav"), "-"}, false, "", true);
    expectRefusal(refused, "pipe");
    EXPECT_EQ(refused.out, "");
    // Standard input has no file name from which an output in the folder could be named.
    expectRefusal(run({"--output-dir", folder, "-"}), "Standard input");
}

TEST_F(Render, TheOutputNameChoosesTheContainer)
{
    Audio audio = testSignal(4800);
    audio.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    writeAudio(path("in.wav"), audio);
    ASSERT_EQ(run({"--quiet", path("in.wav"), path("plain.wav")}).status, 0);
    SF_INFO info{};
    const std::vector<double> expected = readSamples<double>(path("plain.wav"), info);
    // From a 16-bit input the containers of plain samples and FLAC must keep 16 bits, while Ogg
    // and MP3 bring an encoding of their own. X.AIFF shows that capitals make no difference.
    const std::pair<const char*, int> cases[] = {
        {"x.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}, {"x.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
        {"x.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16}, {"x.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"X.AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16}, {"x.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
        {"x.au", SF_FORMAT_AU | SF_FORMAT_PCM_16},     {"x.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"x.oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS},   {"x.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
        {"x.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    };
    for (const auto& [name, format] : cases) {
        SCOPED_TRACE(name);
        SF_INFO probe{};
        probe.format = format;
        probe.channels = 2;
        probe.samplerate = 48000;
        if (!sf_format_check(&probe))
            continue;  // this system's libsndfile does not write it; the renderer says so
        const Result result = run({"--quiet", path("in.wav"), path(name)});
        ASSERT_EQ(result.status, 0) << result.err;
        const std::vector<double> rendered = readSamples<double>(path(name), info);
        // The format may also carry byte order bits, which differ between containers and are
        // masked off.
        EXPECT_EQ(info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), format) << std::hex << info.format;
        // Lossy encodings cannot return equal samples, so there it is enough that something was
        // written.
        if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16)
            EXPECT_TRUE(rendered == expected);
        else
            EXPECT_FALSE(rendered.empty());
    }
    // A lossy input becomes plain samples in a plain container.
    SF_INFO probe{};
    // The MP3 used as input has to be made first, so this part also depends on what the installed
    // libsndfile can write.
    probe.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    probe.channels = 2;
    probe.samplerate = 48000;
    if (sf_format_check(&probe)) {
        ASSERT_EQ(run({"--quiet", path("in.wav"), path("in.mp3")}).status, 0);
        ASSERT_EQ(run({"--quiet", path("in.mp3"), path("x2.wav")}).status, 0);
        readSamples<double>(path("x2.wav"), info);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    }
    const Result conflict = run({"--format", "wav", path("in.wav"), path("y.flac")});
    expectRefusal(conflict, "y.flac");
    EXPECT_NE(conflict.err.find("--format"), std::string::npos);
    EXPECT_FALSE(fs::exists(path("y.flac")));
}

// The metadata a test sets and looks for, each kind as text so kinds compare as a whole.
struct Metadata {
    // A map keeps its keys sorted, so two of them can be compared with == whatever order the kinds
    // were read in.
    std::map<std::string, std::string> kinds;  // kind -> what it holds; absent: not there
};

void setMetadata(SNDFILE* file)
{
    // Both callers do this after opening the file and before writing audio. The order matters,
    // because libsndfile places some of this ahead of the audio data.
    sf_set_string(file, SF_STR_TITLE, "Stem 4: bass");
    sf_set_string(file, SF_STR_ARTIST, "Test Artist");
    sf_set_string(file, SF_STR_COMMENT, "placed at 1:00:00");
    sf_set_string(file, SF_STR_DATE, "2026-12-22");
    // make_unique zeroes the struct, so fields that are not filled in read as empty text or 0. The
    // same goes for the cart and the cues below.
    auto broadcast = std::make_unique<SF_BROADCAST_INFO>();
    std::strcpy(broadcast->description, "bass stem");
    std::strcpy(broadcast->originator, "Test Desk");
    std::strcpy(broadcast->origination_date, "2026-12-22");
    std::strcpy(broadcast->origination_time, "10:00:00");
    broadcast->time_reference_low = 172800000;  // an hour at 48 kHz
    broadcast->version = 1;
    std::strcpy(broadcast->coding_history, "A=PCM,F=48000,W=16,M=stereo\r\n");
    // The terminating zero is not counted: this line is 29 bytes long with its line end.
    broadcast->coding_history_size = static_cast<uint32_t>(std::strlen(broadcast->coding_history));
    sf_command(file, SFC_SET_BROADCAST_INFO, broadcast.get(), sizeof *broadcast);
    auto cart = std::make_unique<SF_CART_INFO>();
    std::strcpy(cart->version, "0101");
    std::strcpy(cart->title, "Bass stem");
    std::strcpy(cart->cut_id, "CUT-42");
    std::strcpy(cart->tag_text, "cart tag text");
    cart->tag_text_size = static_cast<uint32_t>(std::strlen(cart->tag_text));
    sf_command(file, SFC_SET_CART_INFO, cart.get(), sizeof *cart);
    auto cues = std::make_unique<SF_CUES>();
    cues->cue_count = 3;
    // The cues sit at frames 100, 200 and 300 and are numbered from 1, all within the 1000 frames
    // that the callers write.
    for (uint32_t i = 0; i < 3; ++i) {
        cues->cue_points[i].indx = static_cast<int32_t>(i + 1);
        cues->cue_points[i].position = 100 * (i + 1);
        cues->cue_points[i].fcc_chunk = 0x61746164;  // 'data'
        cues->cue_points[i].sample_offset = 100 * (i + 1);
        std::snprintf(cues->cue_points[i].name, sizeof cues->cue_points[i].name, "cue %u", i + 1);
    }
    sf_command(file, SFC_SET_CUE, cues.get(), sizeof *cues);
    SF_INSTRUMENT instrument{};
    instrument.basenote = 48;
    instrument.velocity_hi = 127;
    instrument.key_hi = 127;
    instrument.loop_count = 1;
    // One forward loop from frame 200 to frame 400; the final 0 is its repeat count.
    instrument.loops[0] = {SF_LOOP_FORWARD, 200, 400, 0};
    sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
}

Metadata readMetadata(const std::string& path)
{
    Metadata metadata;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // A file that cannot be opened gives no kinds at all, so a failed render shows up as missing
    // metadata.
    if (!file)
        return metadata;
    for (int kind : {SF_STR_TITLE, SF_STR_ARTIST, SF_STR_COMMENT, SF_STR_DATE})
        if (const char* text = sf_get_string(file, kind))
            metadata.kinds["string " + std::to_string(kind)] = text;
    auto broadcast = std::make_unique<SF_BROADCAST_INFO>();
    // The originator may fill its 32 bytes without a terminator, so it is copied by width and then
    // cut at the first zero by c_str. Of the history only the first 28 characters count, so a line
    // that is added after them makes no difference.
    if (sf_command(file, SFC_GET_BROADCAST_INFO, broadcast.get(), sizeof *broadcast) == SF_TRUE)
        metadata.kinds["broadcast"] = std::string(broadcast->description) + "|" +
                                      std::string(broadcast->originator, 32).c_str() + "|" +
                                      std::to_string(broadcast->time_reference_low) + "|" +
                                      std::string(broadcast->coding_history).substr(0, 28);
    auto cart = std::make_unique<SF_CART_INFO>();
    // The tag text comes with a length of its own and is taken by that, not up to a zero.
    if (sf_command(file, SFC_GET_CART_INFO, cart.get(), sizeof *cart) == SF_TRUE)
        metadata.kinds["cart"] = std::string(cart->title) + "|" + cart->cut_id + "|" +
                                 std::string(cart->tag_text, cart->tag_text_size);
    auto cues = std::make_unique<SF_CUES>();
    if (sf_command(file, SFC_GET_CUE, cues.get(), sizeof *cues) == SF_TRUE && cues->cue_count > 0) {
        std::string text;
        for (uint32_t i = 0; i < cues->cue_count; ++i)
            text += std::to_string(cues->cue_points[i].position) + " " + cues->cue_points[i].name + ";";
        metadata.kinds["cues"] = text;
    }
    SF_INSTRUMENT instrument{};
    if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE)
        metadata.kinds["instrument"] = std::to_string(instrument.basenote) + " " +
                                       std::to_string(instrument.loop_count) + " " +
                                       std::to_string(instrument.loops[0].start) + "-" +
                                       std::to_string(instrument.loops[0].end);
    sf_close(file);
    return metadata;
}

TEST_F(Render, MetadataIsKeptWhereTheOutputHoldsIt)
{
    // A broadcast WAV with strings, cues and a loop, rendered into each container. What the
    // container holds is found by writing one with libsndfile directly: each kind that comes
    // back from that comes back from the render, unchanged.
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    {
        SNDFILE* file = sf_open(path("in.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        setMetadata(file);
        const Audio audio = testSignal(1000);
        sf_writef_double(file, audio.samples.data(), 1000);
        sf_close(file);
    }
    const Metadata given = readMetadata(path("in.wav"));
    // Four strings, the broadcast data, the cart, the cues and the instrument make eight. If one
    // were missing here, its loss in a render could not be noticed.
    ASSERT_EQ(given.kinds.size(), 8u) << "the input holds every kind";
    const std::pair<const char*, int> containers[] = {
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},   {"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
        {"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},   {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}, {"caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
        {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},   {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    };
    for (const auto& [extension, format] : containers) {
        SCOPED_TRACE(extension);
        SF_INFO probeInfo = info;
        probeInfo.format = format;
        if (!sf_format_check(&probeInfo))
            continue;
        const std::string probe = path(std::string("probe.") + extension);
        // The probe gets the metadata and audio of the input, so held is what the installed
        // libsndfile can carry in this container, and no table of formats has to be kept up to
        // date.
        SNDFILE* file = sf_open(probe.c_str(), SFM_WRITE, &probeInfo);
        ASSERT_NE(file, nullptr);
        setMetadata(file);
        const Audio audio = testSignal(1000);
        sf_writef_double(file, audio.samples.data(), 1000);
        sf_close(file);
        const Metadata held = readMetadata(probe);

        const std::string output = path(std::string("out.") + extension);
        ASSERT_EQ(run({"--quiet", path("in.wav"), output}).status, 0);
        const Metadata kept = readMetadata(output);
        // Goes through held rather than given: what a container loses even when it is written
        // directly is not asked of the renderer. Kinds that only the render has are not looked at.
        for (const auto& [kind, value] : held.kinds) {
            SCOPED_TRACE(kind);
            EXPECT_EQ(kept.kinds.count(kind) ? kept.kinds.at(kind) : "(missing)", value);
        }
        if (std::string(extension) == "wav") {
            // Without this the test could pass with nothing checked, since an empty held would
            // leave the loop above without work.
            EXPECT_EQ(held.kinds, given.kinds) << "WAV holds every kind";
        }
    }
}

TEST_F(Render, MessagesNameTheFileAndTheCause)
{
    writeAudio(path("in.wav"), testSignal(1000));
    // Suggestions are values that are accepted; a number too small for a double is a number.
    const Result jobs = run({"--jobs", "0", path("in.wav"), path("out.wav")});
    // The sentence has to suggest --jobs 4, and the next run tries out that very value.
    expectRefusal(jobs, "--jobs 4");
    EXPECT_EQ(run({"--jobs", "4", "--quiet", path("in.wav"), path("out.wav")}).status, 0);
    // 1e-400 lies below the smallest double and comes out as zero or next to it, which is in
    // range. 1e400, tried next, is beyond the largest double and so out of range.
    EXPECT_EQ(run({"--high", "1e-400", "--save-preset", path("tiny.fxp")}).status, 0);
    expectRefusal(run({"--high", "1e400", "--save-preset", path("huge.fxp")}), "--high");
    // A folder is called one.
    fs::create_directory(path("stems"));
    expectRefusal(run({path("stems"), path("stems.wav")}), "stems is a folder");
    // The longest name a folder takes is a name the renderer takes, new or replaced.
    const std::string longName = std::string(251, 'n') + ".wav";
    EXPECT_EQ(run({"--quiet", path("in.wav"), path(longName)}).status, 0);
    EXPECT_EQ(run({"--quiet", "--force", path("in.wav"), path(longName)}).status, 0);
    // The table's name with .csv also comes to 255 characters.
    EXPECT_EQ(run({"--quiet", "--rate", "8000", "--response", path(std::string(251, 'r') + ".png")}).status, 0);

    // A file cut short says so, with the frames found and announced, and renders what it holds.
    Audio audio = testSignal(1000);
    audio.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    writeAudio(path("cut.wav"), audio);
    // Leaves the 44 bytes of header and 500 frames of 4 bytes, 2044 bytes in all, while the header
    // still announces 1000 frames.
    ASSERT_EQ(truncate(path("cut.wav").c_str(), 44 + 500 * 4), 0);
    const Result cut = run({"--quiet", path("cut.wav"), path("cut-out.wav")});
    EXPECT_EQ(cut.status, 0);
    EXPECT_NE(cut.err.find(path("cut.wav") + " ends after 500 of the 1000 frames"), std::string::npos) << cut.err;
    // The warning appears once although --quiet is given and the run succeeds: --quiet does not
    // hide a shortened input.
    EXPECT_EQ(std::count(cut.err.begin(), cut.err.end(), '\n'), 1) << cut.err;
    SF_INFO info{};
    // 500 frames of two channels.
    EXPECT_EQ(readSamples<double>(path("cut-out.wav"), info).size(), 1000u);
    // An empty file too, and no speed is made up for it.
    writeAudio(path("empty.wav"), Audio{});
    const Result empty = run({path("empty.wav"), path("empty-out.wav")});
    EXPECT_EQ(empty.status, 0);
    EXPECT_NE(empty.err.find(path("empty.wav") + " holds no samples"), std::string::npos) << empty.err;
    EXPECT_EQ(empty.err.find("real time"), std::string::npos) << empty.err;
}

TEST_F(Render, AnImpossibleSampleRateIsCalledDamage)
{
    // Each file written at 48 kHz, then its header's rate field overwritten: 0, or all ones
    // (as a damaged or half-written header holds).
    struct Case {
        const char* name;
        int format;
        std::string rate48k, damaged;  // the field's bytes
        const char* said;
    };
    const std::string zero32(4, '\0'), ones32(4, '\xff');
    const char* const zeroHz = "gives a sample rate of 0 Hz";
    const char* const outOfRange = "gives a sample rate outside 1 to 2147483647 Hz";
    const int pcm16 = SF_FORMAT_PCM_16;
    const Case cases[] = {
        {"a.wav", SF_FORMAT_WAV | pcm16, std::string("\x80\xbb\0\0", 4), zero32, zeroHz},
        {"b.wav", SF_FORMAT_WAV | pcm16, std::string("\x80\xbb\0\0", 4), ones32, outOfRange},
        {"c.w64", SF_FORMAT_W64 | pcm16, std::string("\x80\xbb\0\0", 4), ones32, outOfRange},
        {"d.rf64", SF_FORMAT_RF64 | pcm16, std::string("\x80\xbb\0\0", 4), zero32, zeroHz},
        {"e.au", SF_FORMAT_AU | pcm16, std::string("\0\0\xbb\x80", 4), ones32, outOfRange},
        {"f.caf", SF_FORMAT_CAF | pcm16, std::string("\x40\xe7\x70\0\0\0\0\0", 8), std::string(8, '\0'), zeroHz},
        {"g.caf", SF_FORMAT_CAF | pcm16, std::string("\x40\xe7\x70\0\0\0\0\0", 8),
         std::string("\x41\xef\xff\xff\xff\xe0\0\0", 8), outOfRange},
        // STREAMINFO's 20-bit rate, then the channels and bits that share its last byte.
        {"h.flac", SF_FORMAT_FLAC | pcm16, std::string("\x0b\xb8\x02", 3), std::string("\0\0\x02", 3), zeroHz},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAudio(path(c.name), testSignal(100, 2, 48000, c.format));
        std::string bytes = slurp(path(c.name));
        const size_t at = bytes.find(c.rate48k);
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, c.rate48k.size(), c.damaged);
        std::ofstream(path(c.name), std::ios::binary) << bytes;
        expectRefusal(run({path(c.name), path("out.wav")}), "input " + path(c.name) + " " + c.said);
        if (c.format == (SF_FORMAT_WAV | pcm16))
            expectRefusal(runPiped({"-", path("out.wav")}, true, bytes, false), "on standard input " + std::string(c.said));
        EXPECT_FALSE(fs::exists(path("out.wav")));
    }
}

TEST_F(Render, ALowOpenFileLimitIsNamed)
{
    // The job count sits at index 2, where the second half of the test replaces it.
    std::vector<std::string> args = {"--quiet", "--jobs", "6", "--output-dir", path("out")};
    fs::create_directory(path("out"));
    for (int i = 0; i < 6; ++i) {
        writeAudio(path("in" + std::to_string(i) + ".wav"), testSignal(48000 * 5));
        args.push_back(path("in" + std::to_string(i) + ".wav"));
    }
    Result result;
    {
        // A limit of 9 allows descriptors 0 to 8. After the standard three, six are left, while
        // six jobs with an input and an output each would need twelve.
        LimitHeld limit(RLIMIT_NOFILE, 9);
        result = run(args);
    }
    EXPECT_EQ(result.status, 1) << "six jobs need more descriptors than the limit allows";
    // Which jobs find no descriptor depends on timing; each that fails says why, and names
    // its file, and fewer jobs do the whole batch.
    std::istringstream lines(result.err);
    for (std::string line; std::getline(lines, line);) {
        SCOPED_TRACE(line);
        EXPECT_EQ(line.find("not an audio file"), std::string::npos);
        // The closing count of failures is about the batch and names no file, so only the other
        // lines need a cause and a name.
        if (line.find("files failed") == std::string::npos) {
            EXPECT_NE(line.find("ulimit -n"), std::string::npos);
            EXPECT_NE(line.find(".wav"), std::string::npos);
        }
    }
    // Outputs that did succeed would now be refused for want of --force, so the folder is made
    // anew.
    fs::remove_all(path("out"));
    fs::create_directory(path("out"));
    args[2] = "1";
    {
        LimitHeld limit(RLIMIT_NOFILE, 9);
        result = run(args);
    }
    EXPECT_EQ(result.status, 0) << result.err;
}

// With one descriptor left after the standard three, the library's header is still read
// (through the descriptor that opened it) and the loader's own refusal is what is reported.
// The limit is set in the child, after it has shed every descriptor this program holds.
TEST_F(Render, ALowOpenFileLimitIsNotCalledAForeignLibrary)
{
    const std::string errPath = path(".stderr");
    const pid_t pid = fork();
    if (pid == 0) {
        // Opened before the limit is set and copied to descriptor 2, which closefrom leaves alone;
        // the first copy is closed with the rest.
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit ends the child without flushing buffers or running exit handlers inherited from
        // the test program. 126 and 127 cannot be mistaken for the renderer's own failure code, 1.
        if (err < 0 || dup2(err, 2) < 0)
            _exit(126);
        closefrom(3);
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        // Allows descriptors 0 to 3, so 3 is the only one free.
        limit.rlim_cur = 4;
        setrlimit(RLIMIT_NOFILE, &limit);
        execl(rendererPath.c_str(), rendererPath.c_str(), "--plugin", pluginPath.c_str(), "--info",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_GT(pid, 0);
    waitpid(pid, &status, 0);
    const std::string err = slurp(errPath);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << err;
    // A failure to open files must not be taken for a fault in the library, which is a good one
    // here.
    EXPECT_EQ(err.find("not a shared library"), std::string::npos) << err;
    EXPECT_NE(err.find("Too many open files"), std::string::npos) << err;
}

TEST_F(Render, AFullDiskNamesEachFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    fs::create_directory(path("small"));
    if (mount("tmpfs", path("small").c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
    // Unmounts whenever the test body is left, early exits included, and before TearDown, which
    // could not remove a folder while something is mounted on it.
    struct Unmount {
        std::string at;
        ~Unmount() { umount(at.c_str()); }
    } unmount{path("small")};
    std::vector<std::string> args = {"--quiet", "--jobs", "1", "--output-dir", path("small")};
    for (int i = 0; i < 3; ++i) {
        // 48000 stereo float frames are 384000 bytes against 262144 on the disk, so each output
        // runs out of space even when the disk is empty at its start.
        writeAudio(path("f" + std::to_string(i) + ".wav"), testSignal(48000));  // 384 kB each
        args.push_back(path("f" + std::to_string(i) + ".wav"));
    }
    const Result result = run(args);
    EXPECT_EQ(result.status, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(result.err.find("small/f" + std::to_string(i) + ".wav: the disk is full"), std::string::npos)
            << result.err;
    EXPECT_TRUE(fs::is_empty(path("small"))) << "nothing is left on the full disk";
}

// Every frame accounted for: what a pipe carries, inputs cut short, lengths that are only
// estimates, the Ogg stream number, and the rates Opus takes.

TEST_F(Render, APipeCarriesEveryFrameOfTheNamedFileOrIsRefused)
{
    struct Case {
        const char* name;
        int format;
        bool carried;  // false: refused on a pipe, before anything is written
    };
    const int pcm16 = SF_FORMAT_PCM_16;
    const Case cases[] = {
        {"a.wav", SF_FORMAT_WAV | pcm16, true},          {"b.wav", SF_FORMAT_WAVEX | pcm16, true},
        {"c.w64", SF_FORMAT_W64 | pcm16, true},          {"d.aiff", SF_FORMAT_AIFF | pcm16, true},
        {"e.au", SF_FORMAT_AU | pcm16, true},            {"f.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, true},
        {"g.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, true}, {"h.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false},
        {"i.caf", SF_FORMAT_CAF | pcm16, false},         {"j.rf64", SF_FORMAT_RF64 | pcm16, false},
        {"k.flac", SF_FORMAT_FLAC | pcm16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SF_INFO probe{};
        probe.format = c.format;
        probe.channels = 2;
        probe.samplerate = 48000;
        if (!sf_format_check(&probe))
            continue;  // this system's libsndfile does not write it
        writeAudio(path(c.name), testSignal(5000, 2, 48000, c.format));
        fs::remove(path("piped.wav"));
        fs::remove(path("named.wav"));
        const Result piped = runPiped({"--quiet", "--format", "wav", "-", path("piped.wav")}, true,
                                      slurp(path(c.name)), false);
        if (!c.carried) {
            expectRefusal(piped, "named file");
            EXPECT_FALSE(fs::exists(path("piped.wav")));
            continue;
        }
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.err, "");
        ASSERT_EQ(run({"--quiet", "--format", "wav", path(c.name), path("named.wav")}).status, 0);
        SF_INFO info{};
        const std::vector<double> named = readSamples<double>(path("named.wav"), info);
        EXPECT_EQ(named.size(), readSamples<double>(path(c.name), info).size());
        EXPECT_FALSE(named.empty());
        EXPECT_TRUE(readSamples<double>(path("piped.wav"), info) == named) << "the frames differ";
    }
}

TEST_F(Render, EveryContainerCutShortWarnsAndKeepsWhatItHolds)
{
    // Each file is cut at half its length; a FLAC's decoder fails at the cut, and what it
    // decoded before is kept.
    const std::pair<const char*, int> cases[] = {
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},   {"b.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"c.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},   {"d.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24},
        {"e.au", SF_FORMAT_AU | SF_FORMAT_FLOAT},      {"f.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    };
    constexpr int kFrames = 48000;
    for (const auto& [name, format] : cases) {
        SCOPED_TRACE(name);
        writeAudio(path(name), testSignal(kFrames, 2, 48000, format));
        ASSERT_EQ(truncate(path(name).c_str(), static_cast<off_t>(fs::file_size(path(name)) / 2)), 0);
        SF_INFO info{};
        const size_t held = readSamples<double>(path(name), info).size() / 2;
        ASSERT_GT(held, 0u);
        ASSERT_LT(held, static_cast<size_t>(kFrames));
        const Result cut = run({"--quiet", "--force", path(name), path("out.wav")});
        EXPECT_EQ(cut.status, 0) << cut.err;
        EXPECT_NE(cut.err.find(path(name) + " ends after " + std::to_string(held) + " of the " +
                               std::to_string(kFrames) + " frames its header announces"),
                  std::string::npos)
            << cut.err;
        EXPECT_EQ(std::count(cut.err.begin(), cut.err.end(), '\n'), 1) << cut.err;
        EXPECT_EQ(readSamples<double>(path("out.wav"), info).size(), 2 * held);
    }
}

// The first frame of an MPEG-1 layer III stream (after an ID3v2 tag, if any): its offset
// and length.
std::pair<size_t, size_t> firstMp3Frame(const std::string& bytes)
{
    static const int kKilobits[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kRates[] = {44100, 48000, 32000, 0};
    size_t at = 0;
    if (bytes.compare(0, 3, "ID3") == 0)
        at = 10 + ((bytes[6] & 0x7f) << 21 | (bytes[7] & 0x7f) << 14 | (bytes[8] & 0x7f) << 7 | (bytes[9] & 0x7f));
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    if (bytes.size() < at + 4 || byte(0) != 0xff || (byte(1) & 0xfe) != 0xfa)
        return {at, 0};
    const int rate = kRates[(byte(2) >> 2) & 3];
    return {at, rate ? 144 * 1000 * kKilobits[byte(2) >> 4] / rate + ((byte(2) >> 1) & 1) : 0};
}

TEST_F(Render, AnIntactMp3IsNotCalledCutShort)
{
    // A constant-rate MP3 without the tag frame that gives its exact length, as some encoders
    // write it: its length is then estimated from its size, counting the coder's delay and
    // padding that the decoder leaves out.
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    if (!sf_format_check(&info))
        GTEST_SKIP() << "this system's libsndfile writes no MP3";
    SNDFILE* file = sf_open(path("tagged.mp3").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    int constant = SF_BITRATE_MODE_CONSTANT;
    sf_command(file, SFC_SET_BITRATE_MODE, &constant, sizeof constant);
    const Audio audio = testSignal(100000, 2, 44100);
    sf_writef_double(file, audio.samples.data(), 100000);
    sf_close(file);
    const std::string tagged = slurp(path("tagged.mp3"));
    const auto [at, length] = firstMp3Frame(tagged);
    ASSERT_GT(length, 0u);
    const std::string tag = tagged.substr(at, length);
    ASSERT_TRUE(tag.find("Info") != std::string::npos || tag.find("Xing") != std::string::npos);
    std::ofstream(path("in.mp3"), std::ios::binary) << tagged.substr(0, at) + tagged.substr(at + length);

    const Result result = run({"--quiet", path("in.mp3"), path("out.wav")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readSamples<double>(path("out.wav"), info).size(), readSamples<double>(path("in.mp3"), info).size());
}

// The serial number of an Ogg file's first page.
uint32_t oggSerial(const std::string& bytes)
{
    uint32_t serial = 0;
    for (int i = 3; i >= 0; --i)
        serial = serial << 8 | static_cast<unsigned char>(bytes.at(14 + i));
    return serial;
}

TEST_F(Render, OggAndOpusAreTheSameBytesOnEveryRun)
{
    writeAudio(path("in.wav"), testSignal(20000));
    writeAudio(path("other.wav"), testSignal(20001));
    for (const char* extension : {".ogg", ".opus"}) {
        SCOPED_TRACE(extension);
        const std::string a = path(std::string("a") + extension), b = path(std::string("b") + extension);
        const std::string other = path(std::string("other") + extension);
        ASSERT_EQ(run({"--quiet", path("in.wav"), a}).status, 0);
        ASSERT_EQ(run({"--quiet", path("in.wav"), b}).status, 0);
        ASSERT_EQ(run({"--quiet", path("other.wav"), other}).status, 0);
        EXPECT_TRUE(slurp(a) == slurp(b)) << "the bytes differ";
        const Result piped = runPiped({"--quiet", "--format", extension + 1, path("in.wav"), "-"}, false, "", true);
        EXPECT_TRUE(piped.out == slurp(a)) << "the bytes on a pipe differ";
        // Other audio, another stream number, so renders joined one after another stay apart.
        EXPECT_NE(oggSerial(slurp(a)), oggSerial(slurp(other)));
        // Every page's checksum holds: the decoder drops a page whose checksum fails.
        SF_INFO info{};
        EXPECT_EQ(readSamples<double>(a, info).size(), 2u * 20000);
    }
    // Opus takes five rates, and any other is refused before anything is written.
    writeAudio(path("cd.wav"), testSignal(1000, 2, 44100));
    expectRefusal(run({path("cd.wav"), path("cd.opus")}), "44100 Hz: Opus takes only 8000, 12000, 16000, 24000 or 48000 Hz");
    EXPECT_FALSE(fs::exists(path("cd.opus")));
}

// ---- Outputs: never an input, on every file system, after every signal; and the messages
// that say so.

class RenderOutputs : public Render {
protected:
    // Runs the renderer with its standard input and output opened on the files given, the
    // output with the flags given (O_RDWR is the shell's 1<>, O_APPEND its >>).
    Result runWith(const std::vector<std::string>& args, const std::string& inPath, const std::string& outPath,
                   int outFlags) const
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), outFlags, 0644);
        const std::string errPath = path(".stderr");
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const pid_t pid = spawn(args, actions);
        posix_spawn_file_actions_destroy(&actions);
        Result result;
        collect(pid, errPath, result);
        return result;
    }

    // Runs the renderer as another user (nobody) when this test runs as root, else as this
    // user; the test folder is opened to others for it.
    Result runAsUser(const std::vector<std::string>& args) const
    {
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
        const std::string errPath = path(".stderr");
        std::vector<std::string> all = rendererCommand(args);
        std::vector<char*> argv = argvOf(all);
        const pid_t pid = fork();
        if (pid == 0) {
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            const int none = open("/dev/null", O_RDWR);
            if (err < 0 || none < 0 || dup2(none, 0) < 0 || dup2(none, 1) < 0 || dup2(err, 2) < 0 ||
                chdir(folder.c_str()) != 0)
                _exit(126);
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
                _exit(126);
            execv(rendererPath.c_str(), argv.data());
            _exit(127);
        }
        Result result;
        collect(pid, errPath, result);
        return result;
    }

    static constexpr uid_t kNobody = 65534;
};

TEST_F(RenderOutputs, NoOutputIsAFileTheCommandReads)
{
    // Standard output compared with every input by the file it is, however it was opened,
    // and every file a command writes with every file it reads and with each other.
    writeAudio(path("a.wav"), testSignal(300));
    writeAudio(path("t.csv"), testSignal(300));  // a sound file, whatever its name says
    fs::create_directory(path("od"));
    fs::create_directory(path("src"));
    writeAudio(path("od/c.wav"), testSignal(200));
    writeAudio(path("src/c.wav"), testSignal(300));
    const std::string original = slurp(path("a.wav")), originalC = slurp(path("od/c.wav"));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* stdinPath;  // "" for /dev/null
        int stdoutFlags;        // 0: stdout is /dev/null
        const char* mentioned;
    };
    const Case cases[] = {
        {"- onto the input (1<>)", {"--format", "wav:float", "a.wav", "-"}, "", O_RDWR, "Standard output (-) is the input file a.wav"},
        {"- appended to the input (>>)", {"--format", "au", "a.wav", "-"}, "", O_WRONLY | O_APPEND, "the input file a.wav"},
        {"- in and out the same file", {"-", "-"}, "a.wav", O_RDWR, "standard input"},
        {"preset onto the input", {"--force", "--save-preset", "a.wav", "a.wav", "out.wav"}, "", 0, "input file itself"},
        {"picture onto the input", {"--force", "--rate", "8000", "--response", "a.wav", "a.wav", "out.wav"}, "", 0,
         "input file itself"},
        {"table onto the input", {"--force", "--rate", "8000", "--response", "t.png", "t.csv", "out.wav"}, "", 0,
         "The response table t.csv is the input file itself"},
        {"preset onto the output", {"--force", "--save-preset", "out.wav", "a.wav", "out.wav"}, "", 0, "same file"},
        {"preset onto the table", {"--save-preset", "r.csv", "--rate", "8000", "--response", "r.png"}, "", 0,
         "same file"},
        {"preset onto the preset read", {"--force", "--preset", "p.fxp", "--save-preset", "./p.fxp"}, "", 0,
         "preset file itself"},
        {"a batch output onto a later input", {"--force", "--output-dir", "od", "src/c.wav", "od/c.wav"}, "", 0,
         "od/c.wav is the input file itself"},
    };
    ASSERT_EQ(run({"--save-preset", path("p.fxp")}).status, 0);
    const std::string preset = slurp(path("p.fxp"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = *c.stdinPath ? path(c.stdinPath) : "/dev/null";
        const Result result = c.stdoutFlags ? runWith(c.args, in, path("a.wav"), c.stdoutFlags)
                                            : runWith(c.args, in, "/dev/null", O_WRONLY);
        expectRefusal(result, c.mentioned);
        EXPECT_TRUE(slurp(path("a.wav")) == original) << "the input changed";
        EXPECT_TRUE(slurp(path("od/c.wav")) == originalC) << "a batch input changed";
        EXPECT_EQ(slurp(path("p.fxp")), preset);
        EXPECT_EQ(otherFiles({"a.wav", "t.csv", "od", "src", "p.fxp"}), std::vector<std::string>{});
    }
    // Standard output on another file is still fine.
    ASSERT_EQ(runWith({"--quiet", "a.wav", "-"}, "/dev/null", path("b.wav"), O_WRONLY | O_CREAT).status, 0);
    SF_INFO info{};
    EXPECT_EQ(readSamples<float>(path("b.wav"), info).size(), 600u);
}

TEST_F(RenderOutputs, APresetGoesToStandardOutputForDash)
{
    ASSERT_EQ(run({"--bass", "0.8", "--save-preset", path("named.fxp")}).status, 0);
    const Result piped = run({"--bass", "0.8", "--save-preset", "-"}, "/dev/null", path("piped.fxp"));
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(slurp(path("piped.fxp")), slurp(path("named.fxp")));
    EXPECT_EQ(slurp(path("piped.fxp")).size(), 80u);
    writeAudio(path("in.wav"), testSignal(100));
    expectRefusal(run({"--save-preset", "-", path("in.wav"), "-"}), "standard output");
    expectRefusal(run({"--save-preset", "-", "--info"}), "standard output");
    EXPECT_EQ(otherFiles({"named.fxp", "piped.fxp", "in.wav"}), std::vector<std::string>{});
}

TEST_F(RenderOutputs, InfoShowsControlCharactersEscaped)
{
    // A program name that would set the terminal's title and ring its bell, with a C1 control
    // and a byte that is not UTF-8; a printable UTF-8 character stays as it is.
    const std::string name = "A\x1b]0;owned\x07\xc2\x9b" "B\xff\xc3\xa9";
    writeBytes(path("odd.fxp"), programFileBytes(0x7a6c766f, 1, 5, name, chunkOf({0.1f, 0.2f, 0.3f, 0.4f, 0.5f})));
    const Result info = run({"--preset", path("odd.fxp"), "--info"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Program:     A\\x1b]0;owned\\x07\\xc2\\x9bB\\xff\xc3\xa9\n"), std::string::npos) << info.out;
    for (char c : info.out)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
}

TEST_F(RenderOutputs, ABatchTakesTheContainerOfFormat)
{
    // With --output-dir, --format names the container and the extension follows it.
    Audio audio = testSignal(500);
    audio.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    writeAudio(path("a.wav"), audio);
    audio.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    writeAudio(path("b.aiff"), audio);
    writeAudio(path("a.aiff"), audio);
    fs::create_directory(path("od"));
    const Result result = run({"--quiet", "--format", "flac", "--output-dir", path("od"), path("a.wav"), path("b.aiff")});
    ASSERT_EQ(result.status, 0) << result.err;
    for (const char* name : {"od/a.flac", "od/b.flac"}) {
        SCOPED_TRACE(name);
        SF_INFO info{};
        EXPECT_EQ(readSamples<double>(path(name), info).size(), 1000u);
        EXPECT_EQ(info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(path("od")), fs::directory_iterator()), 2);
    // Two inputs that would become one name: the second is refused, naming both.
    fs::remove_all(path("od"));
    fs::create_directory(path("od"));
    const Result clash = run({"--quiet", "--format", "flac", "--output-dir", path("od"), path("a.wav"), path("a.aiff")});
    EXPECT_EQ(clash.status, 1);
    EXPECT_NE(clash.err.find(path("a.wav") + " and " + path("a.aiff") + " would both be written as a.flac"),
              std::string::npos) << clash.err;
    EXPECT_TRUE(fs::exists(path("od/a.flac")));
}

TEST_F(RenderOutputs, AnOutputFolderSaysWhatItIs)
{
    writeAudio(path("in.wav"), testSignal(100));
    writeAudio(path("file.wav"), testSignal(100));
    fs::create_directory(path("locked"));
    fs::create_directory(path("locked/inner"));
    fs::create_directory(path("readonly"));
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path("readonly").c_str(), kNobody, kNobody), 0);
    }
    fs::permissions(path("locked"), fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(path("readonly"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::pair<std::string, std::string> cases[] = {
        {"file.wav", "is a regular file, not a folder"},
        {"locked", "cannot be entered or written to (Permission denied)"},
        {"locked/inner", "cannot be reached (Permission denied)"},
        {"readonly", "cannot be entered or written to (Permission denied)"},
        {"missing", "does not exist"},
    };
    for (const auto& [dir, what] : cases) {
        SCOPED_TRACE(dir);
        const Result result = runAsUser({"--output-dir", dir, "in.wav"});
        expectRefusal(result, dir + " " + what);
    }
    fs::permissions(path("locked"), fs::perms::owner_all);
}

TEST_F(RenderOutputs, AnOutputThatCannotBePutInPlaceIsRefusedFirst)
{
    // Found before the render or the measurement, not after it.
    writeAudio(path("in.wav"), testSignal(100));
    const std::string longName = std::string(252, 'n') + ".wav";  // 256 bytes
    expectRefusal(run({path("in.wav"), path(longName)}), "longer than the 255 bytes");
    expectRefusal(run({"--rate", "8000", "--response", path(std::string(252, 'r') + ".png")}), "longer than the 255 bytes");
    expectRefusal(run({"--save-preset", path(std::string(252, 'p') + ".fxp")}), "longer than the 255 bytes");
    EXPECT_EQ(otherFiles({"in.wav"}), std::vector<std::string>{});

    // Another user's file in a sticky folder (such as /tmp) may be replaced by its owner only.
    if (geteuid() != 0)
        GTEST_SKIP() << "a file of another user needs root to make";
    fs::create_directory(path("sticky"));
    fs::permissions(path("sticky"), fs::perms::all | fs::perms::sticky_bit);
    std::ofstream(path("sticky/theirs.wav")) << "theirs";
    fs::permissions(path("sticky/theirs.wav"), fs::perms::all);
    const Result result = runAsUser({"--force", "in.wav", "sticky/theirs.wav"});
    expectRefusal(result, "sticky/theirs.wav belongs to another user");
    EXPECT_EQ(slurp(path("sticky/theirs.wav")), "theirs");
    EXPECT_EQ(std::distance(fs::directory_iterator(path("sticky")), fs::directory_iterator()), 1);
    // The user's own file there is replaced.
    ASSERT_EQ(runAsUser({"in.wav", "sticky/mine.wav"}).status, 0);
    ASSERT_EQ(runAsUser({"--quiet", "--force", "in.wav", "sticky/mine.wav"}).status, 0);
}

// A FAT file system (as on USB sticks and SD cards: no unnamed files, no hard links, no
// rename that refuses to replace, fixed owners and permissions), made in an image and
// mounted through FUSE, so no kernel driver is needed.
class RenderOnFat : public RenderOutputs {
protected:
    void SetUp() override
    {
        RenderOutputs::SetUp();
        fat = path("fat");
        fs::create_directory(fat);
        const std::string image = path("fat.img");
        std::ofstream(image).close();
        fs::resize_file(image, 64 << 20);
        if (access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "FUSE is not available here (/dev/fuse), so FAT is not tried";
        if (command({"mkfs.fat", "-F", "16", image}) != 0)
            GTEST_SKIP() << "mkfs.fat (dosfstools) is not installed, so FAT is not tried";
        // rw+: fusefat's writing, which it calls experimental.
        if (command({"fusefat", "-o", "rw+", image, fat}) != 0)
            GTEST_SKIP() << "fusefat cannot mount a FAT image here, so FAT is not tried";
        struct statfs mounted {};
        mountedHere = statfs(fat.c_str(), &mounted) == 0 && mounted.f_type == kFuseMagic;
        if (!mountedHere)
            GTEST_SKIP() << "the FAT image did not appear at " << fat;
    }
    void TearDown() override
    {
        if (mountedHere && command({"fusermount", "-u", fat}) != 0 && command({"fusermount3", "-u", fat}) != 0)
            command({"fusermount", "-uz", fat});
        RenderOutputs::TearDown();
    }

    // Runs a program found on the path (or in the system folders, where mkfs.fat lies),
    // silently; its exit status, or -1.
    static int command(std::vector<std::string> args)
    {
        std::vector<char*> argv = argvOf(args);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string search = "PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
        char* environment[] = {search.data(), nullptr};
        pid_t pid = -1;
        int status = 0;
        const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environment) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (!started || waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static constexpr long kFuseMagic = 0x65735546;
    std::string fat;
    bool mountedHere = false;
};

TEST_F(RenderOnFat, NewFilesArePutInPlaceAndExistingOnesKept)
{
    writeAudio(path("in.wav"), testSignal(2000));
    ASSERT_EQ(run({"--quiet", path("in.wav"), path("plain.wav")}).status, 0);
    const Result made = run({"--quiet", path("in.wav"), fat + "/out.wav"});
    ASSERT_EQ(made.status, 0) << made.err;
    // fusefat's writing loses what is written again over written bytes (the header libsndfile
    // finishes last), so the file is checked by its size, not its samples.
    EXPECT_EQ(fs::file_size(fat + "/out.wav"), fs::file_size(path("plain.wav")));
    // Never replaced without --force, under any case of its name; with it, replaced.
    std::ofstream(fat + "/old.wav") << "keep me";
    expectRefusal(run({path("in.wav"), fat + "/old.wav"}), "--force");
    expectRefusal(run({path("in.wav"), fat + "/OLD.WAV"}), "--force");
    EXPECT_EQ(slurp(fat + "/old.wav"), "keep me");
    ASSERT_EQ(run({"--quiet", "--force", path("in.wav"), fat + "/old.wav"}).status, 0);
    EXPECT_EQ(fs::file_size(fat + "/old.wav"), fs::file_size(path("plain.wav")));
    // The preset and the response, written front to back, come out whole.
    ASSERT_EQ(run({"--save-preset", path("p.fxp")}).status, 0);
    ASSERT_EQ(run({"--save-preset", fat + "/p.fxp"}).status, 0);
    EXPECT_EQ(slurp(fat + "/p.fxp"), slurp(path("p.fxp")));
    expectRefusal(run({"--save-preset", fat + "/p.fxp"}), "--force");
    const Result drawn = run({"--quiet", "--rate", "8000", "--response", fat + "/r.png"});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_EQ(slurp(fat + "/r.png").substr(0, 4), "\x89PNG");
    EXPECT_NE(slurp(fat + "/r.csv").find("gain_db"), std::string::npos);
    // A batch, with several jobs.
    fs::create_directory(fat + "/od");
    writeAudio(path("second.wav"), testSignal(1000));
    ASSERT_EQ(run({"--quiet", "--jobs", "2", "--output-dir", fat + "/od", path("in.wav"), path("second.wav")}).status, 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fat))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"od", "old.wav", "out.wav", "p.fxp", "r.csv", "r.png"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(fat + "/od"), fs::directory_iterator()), 2);
}

TEST_F(RenderOnFat, AnInterruptionLeavesNothingBehind)
{
    // Here a hidden temporary name is used, which every ending signal removes (SIGKILL
    // cannot be caught, so it is not tried).
    interruptEachWay(fat, endingSignals());
}

// The container and sample type chosen for an output, as libsndfile formats.
TEST(OutputFormat, FollowsTheNameKeepsOrNearsTheSampleTypeAndGrowsIntoRF64)
{
    const int64_t pastWav16 = static_cast<int64_t>(plainContainerLimit() / 4) + 1;  // frames
    struct Case {
        const char* what;
        int input;
        const char* format;  // --format, or ""
        const char* name;
        int64_t frames;
        bool streamed;
        int expected;  // 0: refused, with the text below in the sentence
        const char* mentioned;
        int rate = 48000;
    };
    const int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16, wavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const int mp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    const Case cases[] = {
        {"small WAV", wav16, "", "x.wav", 1000, false, wav16, ""},
        {"WAV past 4 GiB", wav16, "", "x.wav", pastWav16, false, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, ""},
        {"WAV just below", wav16, "", "x.wav", pastWav16 - 1, false, wav16, ""},
        {"--format wav past 4 GiB", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "wav", "x", pastWav16, false,
         SF_FORMAT_RF64 | SF_FORMAT_PCM_16, ""},
        {"WAV of unknown length", wav16, "", "x.wav", -1, false, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, ""},
        {"AIFF past 4 GiB", wav16, "", "x.aiff", pastWav16, false, 0, "4 GiB"},
        {"W64 past 4 GiB", wav16, "", "x.w64", pastWav16, false, SF_FORMAT_W64 | SF_FORMAT_PCM_16, ""},
        {"float into FLAC", wavFloat, "", "x.flac", 1000, false, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, ""},
        {"32-bit into FLAC", SF_FORMAT_WAV | SF_FORMAT_PCM_32, "", "x.FLAC", 1000, false,
         SF_FORMAT_FLAC | SF_FORMAT_PCM_24, ""},
        {"8-bit into FLAC", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, "", "x.flac", 1000, false,
         SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, ""},
        {"double into CAF", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, "", "x.caf", 1000, false,
         SF_FORMAT_CAF | SF_FORMAT_DOUBLE, ""},
        {"AIFF to .aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "", "x.aif", 1000, false,
         SF_FORMAT_AIFF | SF_FORMAT_PCM_24, ""},
        {"MP3 into WAV", mp3, "", "x2.wav", 1000, false, wavFloat, ""},
        {"MP3 kept", mp3, "", "x2.out", 1000, false, mp3, ""},
        {"to MP3", wav16, "", "x.mp3", 1000, false, mp3, ""},
        {"to Vorbis", wav16, "", "x.oga", 1000, false, SF_FORMAT_OGG | SF_FORMAT_VORBIS, ""},
        {"to Opus", wav16, "", "x.opus", 1000, false, SF_FORMAT_OGG | SF_FORMAT_OPUS, ""},
        {"no extension keeps the input's", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "", "x", 1000, false,
         SF_FORMAT_AIFF | SF_FORMAT_PCM_16, ""},
        {"--format agrees", wav16, "flac", "x.flac", 1000, false, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ""},
        {"--format conflicts", wav16, "wav", "x.flac", 1000, false, 0, "x.flac names a FLAC file"},
        {"--format type refused", wav16, "flac:float", "x.flac", 1000, false, 0, "float"},
        {"pipe keeps a streamable input", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "", "-", 1000, true,
         SF_FORMAT_FLAC | SF_FORMAT_PCM_24, ""},
        {"pipe takes AU for WAV", wavFloat, "", "-", 1000, true, SF_FORMAT_AU | SF_FORMAT_FLOAT, ""},
        {"pipe refuses --format wav", wav16, "wav", "-", 1000, true, 0, "pipe"},
        // A streamed AU leaves its length open, so it has no 4 GiB; standard output redirected
        // to a file has, and no name to change.
        {"AU on a pipe past 4 GiB", wav16, "au", "-", pastWav16, true, SF_FORMAT_AU | SF_FORMAT_PCM_16, ""},
        {"AU to a file on stdout past 4 GiB", wav16, "au", "-", pastWav16, false, 0, "; give --format w64"},
        {"AU named past 4 GiB", wav16, "", "x.au", pastWav16, false, 0, "; name it .w64"},
        {"Opus at 44.1 kHz", wav16, "", "x.opus", 1000, false, 0,
         "44100 Hz: Opus takes only 8000, 12000, 16000, 24000 or 48000 Hz", 44100},
        {"Opus at 24 kHz", wav16, "", "x.opus", 1000, false, SF_FORMAT_OGG | SF_FORMAT_OPUS, "", 24000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormatQuestion question;
        question.inputFormat = c.input;
        std::string error;
        if (*c.format) {
            ASSERT_TRUE(parseFormat(c.format, question.request, error)) << error;
        }
        question.outputName = c.name;
        question.frames = c.frames;
        question.sampleRate = c.rate;
        question.streamed = c.streamed;
        OutputPlan plan;
        const bool chosen = chooseOutputFormat(question, plan, error);
        if (c.expected == 0) {
            EXPECT_FALSE(chosen);
            EXPECT_NE(error.find(c.mentioned), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(chosen) << error;
        EXPECT_EQ(plan.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.expected)
            << std::hex << plan.format;
        EXPECT_EQ(plan.autoDowngrade, c.frames < 0);
        // A container of 32-bit sizes is guarded while written to a file; the others, and a
        // streamed AU, need no guard.
        const int major = plan.format & SF_FORMAT_TYPEMASK;
        EXPECT_EQ(plan.dataLimit != 0, (major == SF_FORMAT_AIFF || major == SF_FORMAT_AU) && !c.streamed);
    }
}

TEST(OutputFormat, AWriteThatWouldPassTheContainersLimitFails)
{
    FILE* scratch = std::tmpfile();
    ASSERT_NE(scratch, nullptr);
    SoundFile out;
    std::string error;
    const OutputLimits limits{false, 4000, "AIFF", "name it .w64 instead"};  // 1000 frames of stereo 16-bit
    ASSERT_TRUE(out.openOutput(fileno(scratch), "x.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 48000, error, limits));
    const std::vector<float> frames(2 * 600, 0.25f);
    EXPECT_EQ(out.write(frames.data(), 600), 600);
    EXPECT_EQ(out.write(frames.data(), 600), 0);
    EXPECT_NE(out.writeFailure().find("x.aiff has reached the 4 GiB that AIFF can hold; name it .w64 instead."),
              std::string::npos)
        << out.writeFailure();
    std::fclose(scratch);
}

// Mono 8-bit noise, so the effect has work, of which 64-bit stereo output takes 16 bytes a
// frame: 270 MB in become 4.3 GB out.
constexpr sf_count_t kPast4GiBFrames = static_cast<sf_count_t>((uint64_t{1} << 32) / 16) + 480000;

void writeLargeInput(const std::string& path)
{
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<short> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<short>((i * 2654435761u) >> 20);
    for (sf_count_t written = 0; written < kPast4GiBFrames;) {
        const sf_count_t n = std::min<sf_count_t>(static_cast<sf_count_t>(block.size()), kPast4GiBFrames - written);
        ASSERT_EQ(sf_writef_short(file, block.data(), n), n);
        written += n;
    }
    sf_close(file);
}

// Opt-in (make check-large-render): a render whose output passes 4 GiB is an RF64 file that
// every reader sees whole; an AIFF of that size is refused before anything is written.
TEST_F(Render, DISABLED_OutputPast4GiBIsRF64)
{
    const sf_count_t frames = kPast4GiBFrames;
    ASSERT_NO_FATAL_FAILURE(writeLargeInput(path("in.wav")));
    expectRefusal(run({"--format", "aiff:double", path("in.wav"), path("out.aiff")}), "4 GiB");
    EXPECT_FALSE(fs::exists(path("out.aiff")));
    const Result result = run({"--quiet", "--format", "wav:double", path("in.wav"), path("out.wav")}, "/dev/null", "",
                              std::chrono::minutes(20));
    ASSERT_EQ(result.status, 0) << result.err;
    SF_INFO out{};
    SNDFILE* rendered = sf_open(path("out.wav").c_str(), SFM_READ, &out);
    ASSERT_NE(rendered, nullptr);
    EXPECT_EQ(out.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    EXPECT_EQ(out.frames, frames);
    EXPECT_GT(fs::file_size(path("out.wav")), uint64_t{1} << 32);
    // The last frames are there and readable.
    std::vector<double> tail(2 * 1000);
    ASSERT_EQ(sf_seek(rendered, frames - 1000, SEEK_SET), frames - 1000);
    EXPECT_EQ(sf_readf_double(rendered, tail.data(), 1000), 1000);
    sf_close(rendered);
}

// Opt-in too: an AU streamed to a pipe leaves its length open, so it goes on past 4 GiB.
TEST_F(Render, DISABLED_OutputPast4GiBStreamsAsAU)
{
    ASSERT_NO_FATAL_FAILURE(writeLargeInput(path("in.wav")));
    // The reading end is open before the renderer opens the writing one, which would wait.
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0644), 0);
    const int pipe = open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(pipe, 0);
    const pid_t pid = start({"--quiet", "--format", "au:double", path("in.wav"), "-"}, path("pipe"), path("err"));
    ASSERT_GT(pid, 0);
    fcntl(pipe, F_SETFL, 0);
    std::vector<char> buffer(1 << 20);
    std::string header;
    uint64_t bytes = 0;
    for (ssize_t n; (n = read(pipe, buffer.data(), buffer.size())) > 0; bytes += static_cast<uint64_t>(n))
        if (header.size() < 24)
            header.append(buffer.data(), static_cast<size_t>(std::min<ssize_t>(n, 24)));
    close(pipe);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(path("err"));
    ASSERT_GE(header.size(), 24u);
    uint32_t dataAt = 0;
    for (int i = 4; i < 8; ++i)
        dataAt = dataAt << 8 | static_cast<unsigned char>(header[i]);
    EXPECT_EQ(bytes, dataAt + static_cast<uint64_t>(kPast4GiBFrames) * 16);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of argv, so the program name and the two
    // paths are what should remain.
    if (argc != 3) {
        std::fprintf(stderr, "Usage: zalvo_render_tests ZALVO_RENDER ZALVO64_SO\n");
        return 2;
    }
    // The stop signals include SIGQUIT, whose core dumps would only litter.
    const rlimit noCore{0, 0};
    // Both the soft and the hard limit become 0, and each renderer started later inherits them.
    setrlimit(RLIMIT_CORE, &noCore);
    rendererPath = fs::absolute(argv[1]).string();
    pluginPath = fs::absolute(argv[2]).string();
    return RUN_ALL_TESTS();
}
