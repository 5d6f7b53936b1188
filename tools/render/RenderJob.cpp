#include "RenderJob.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include <unistd.h>

#include "Metadata.h"
#include "SafeOutput.h"

namespace {

constexpr int kStereo = 2;
// A latency beyond this is not one a real effect reports; refusing it keeps the buffers sane.
constexpr VstInt32 kMaxLatencyFrames = 1 << 20;
// rand's own starting point, as in a process that never seeded it.
constexpr unsigned kNoiseSeed = 1;
// Guards the C library's rand state, which the whole process shares, while instances are being
// created on several threads.
std::mutex seedMutex;

// libsndfile's float and double calls, chosen by the sample type.
sf_count_t readFrames(SNDFILE* file, float* data, sf_count_t frames) { return sf_readf_float(file, data, frames); }
sf_count_t readFrames(SNDFILE* file, double* data, sf_count_t frames) { return sf_readf_double(file, data, frames); }

std::string readFailure(const SoundFile& in, const std::string& cause)
{
    return "Cannot read the input " + in.name() + " (" + cause + "); the file may be damaged.";
}

// Feeds the whole input, then latency zero frames; drops the first latency output frames,
// so that the output lines up with the input and has its length. A decoder that fails after
// some frames ends the input there, with its reason in stopped.
template <typename Sample>
bool streamThrough(const PluginInstance& instance, SoundFile& in, SoundFile& out, int blockSize,
                   VstInt32 latency, Progress& progress, int64_t& framesRead, std::string& stopped,
                   std::string& error)
{
    const int channels = in.info().channels;
    const double rate = in.info().samplerate;
    std::vector<Sample> interleavedIn(static_cast<size_t>(blockSize) * channels);
    std::vector<Sample> interleavedOut(static_cast<size_t>(blockSize) * kStereo);
    std::vector<Sample> left(blockSize), right(blockSize), outLeft(blockSize), outRight(blockSize);
    Sample* inputs[kStereo] = {left.data(), right.data()};
    Sample* outputs[kStereo] = {outLeft.data(), outRight.data()};

    int64_t tailLeft = latency;
    int64_t dropLeft = latency;
    bool inputEnded = false;
    while (!inputEnded || tailLeft > 0) {
        int frames = 0;
        if (!inputEnded) {
            const sf_count_t got = std::max<sf_count_t>(0, readFrames(in.handle(), interleavedIn.data(), blockSize));
            if (sf_error(in.handle()) != SF_ERR_NO_ERROR) {
                stopped = libraryMessage(sf_strerror(in.handle()));
                if (framesRead + got == 0) {
                    error = readFailure(in, stopped);
                    return false;
                }
            }
            frames = static_cast<int>(got);
            framesRead += got;
            inputEnded = got < blockSize || !stopped.empty();
            for (int i = 0; i < frames; ++i) {
                left[i] = interleavedIn[static_cast<size_t>(i) * channels];
                right[i] = interleavedIn[static_cast<size_t>(i) * channels + channels - 1];
            }
        }
        if (inputEnded) {
            const int zeros = static_cast<int>(std::min<int64_t>(tailLeft, blockSize - frames));
            std::fill_n(left.begin() + frames, zeros, Sample(0));
            std::fill_n(right.begin() + frames, zeros, Sample(0));
            frames += zeros;
            tailLeft -= zeros;
        }
        if (frames == 0)
            continue;
        instance.process(inputs, outputs, frames);
        const int skip = static_cast<int>(std::min<int64_t>(dropLeft, frames));
        dropLeft -= skip;
        for (int i = skip; i < frames; ++i) {
            interleavedOut[static_cast<size_t>(i - skip) * kStereo] = outLeft[i];
            interleavedOut[static_cast<size_t>(i - skip) * kStereo + 1] = outRight[i];
        }
        const sf_count_t keep = frames - skip;
        if (keep > 0 && out.write(interleavedOut.data(), keep) != keep) {
            error = out.writeFailure();
            return false;
        }
        progress.add(keep, rate);
    }
    return true;
}

}  // namespace

std::unique_ptr<PluginInstance> createInstance(const PluginLibrary& library, std::string& error)
{
    PluginLibrary::EntryProc entry = library.entry("VSTPluginMain");
    if (!entry)
        entry = library.entry("main");
    // The effect seeds its dither from the C library's rand as it is constructed. Seeding
    // rand afresh before each instance gives every file the same noise, whichever job takes
    // it and however many instances came before, so a render is the same to the bit each time.
    std::lock_guard<std::mutex> lock(seedMutex);
    // The lock must cover both this call and the creation below; another thread drawing from or
    // reseeding rand in between would change the noise.
    std::srand(kNoiseSeed);
    auto instance = PluginInstance::create(entry, error);
    if (!instance) {
        error = "The library " + library.path() + " is not a usable VST 2.4 effect: " + error;
        return nullptr;
    }
    // Two input and two output buffers are all this host hands over.
    const AEffect* effect = instance->effect();
    // processReplacing is checked along with the channel counts because a null entry there could
    // not be called.
    if (effect->numInputs != kStereo || effect->numOutputs != kStereo || !effect->processReplacing) {
        error = "The library " + library.path() + " is not a stereo effect (" +
                std::to_string(effect->numInputs) + " inputs, " + std::to_string(effect->numOutputs) +
                " outputs); this renderer drives two-in, two-out effects only.";
        return nullptr;
    }
    return instance;
}

// Both the flag and the function pointer are required, so a flag set without an entry behind it
// does not lead to a call through null.
bool offersDoublePrecision(const PluginInstance& instance)
{
    const AEffect* effect = instance.effect();
    return (effect->flags & effFlagsCanDoubleReplacing) != 0 && effect->processDoubleReplacing;
}

// Standard output takes the render directly: a file it is redirected to, or a pipe, for
// which the format must be one that is written front to back.
bool openStandardOutput(bool& streamed, std::string& error)
{
    if (isatty(STDOUT_FILENO)) {
        error = "Standard output is a terminal, which cannot take a sound file; redirect it to a "
                "file or a program (zalvo-render in.wav - | ...).";
        return false;
    }
    // A pipe cannot seek and makes lseek fail; a file that standard output is redirected to
    // reports its position and counts as not streamed.
    streamed = lseek(STDOUT_FILENO, 0, SEEK_CUR) < 0;
    return true;
}

bool renderFile(const PluginLibrary& library, const std::string& input, const std::string& output,
                const RenderOptions& options, Progress& progress, std::string& error,
                std::string& warning)
{
    SoundFile in;
    if (!in.openInput(input, error))
        return false;
    const SF_INFO& info = in.info();
    const bool toStandardOutput = output == kStandardStream;
    FormatQuestion question;
    question.inputFormat = info.format;
    question.request = options.format;
    question.outputName = output;
    question.frames = in.lengthKnown() ? info.frames : -1;
    question.sampleRate = info.samplerate;
    if (toStandardOutput && !openStandardOutput(question.streamed, error))
        return false;
    OutputPlan plan;
    if (!chooseOutputFormat(question, plan, error))
        return false;
    std::optional<SafeOutput> target;
    if (!toStandardOutput) {
        target.emplace(output, input, options.force);
        if (!target->ok()) {
            error = target->error();
            return false;
        }
    }
    auto instance = createInstance(library, error);
    if (!instance)
        return false;
    instance->start(static_cast<float>(info.samplerate), options.blockSize);
    applySettings(*instance, options.settings);
    const VstInt32 latency = options.compensateLatency ? instance->effect()->initialDelay : 0;
    if (latency < 0 || latency > kMaxLatencyFrames) {
        error = "The effect reports a latency of " + std::to_string(latency) +
                " frames, which cannot be right; render with --no-latency-compensation.";
        return false;
    }

    SoundFile out;
    const OutputLimits limits{plan.autoDowngrade, plan.dataLimit, plan.containerName, plan.limitAdvice};
    if (!out.openOutput(toStandardOutput ? STDOUT_FILENO : target->descriptor(), output, plan.format,
                        info.samplerate, error, limits))
        return false;
    copyMetadata(in.handle(), out.handle());
    const bool wide = options.precision == Precision::kDouble ||
                      (options.precision == Precision::kAuto && needsWidePath(info.format));
    if (wide && !offersDoublePrecision(*instance)) {
        error = "The effect in " + library.path() + " has no 64-bit processing; render " + input +
                " with --precision 32.";
        return false;
    }
    int64_t framesRead = 0;
    std::string stopped;
    const bool streamed =
        wide ? streamThrough<double>(*instance, in, out, options.blockSize, latency, progress, framesRead, stopped, error)
             : streamThrough<float>(*instance, in, out, options.blockSize, latency, progress, framesRead, stopped, error);
    if (!streamed)
        return false;
    const int64_t announced = in.announcedFrames();
    // A decoder's failure short of the announced end is a file cut short, or damaged there:
    // what came before it is kept, as for a file whose samples simply end early.
    if (!stopped.empty() && announced <= framesRead) {
        error = readFailure(in, stopped);
        return false;
    }
    if (framesRead == 0)
        warning = "The input " + in.name() + " holds no samples, so its output is an empty file.";
    else if (announced > framesRead)
        warning = "The input " + in.name() + " ends after " + std::to_string(framesRead) + " of the " +
                  std::to_string(announced) + " frames its header announces (it may have been cut "
                  "short" + (stopped.empty() ? "" : " or damaged: " + stopped) + "); the output holds the " +
                  std::to_string(framesRead) + " found.";
    instance->close();
    if (!out.close(error))
        return false;
    if (target && !target->commit()) {
        error = target->error();
        return false;
    }
    return true;
}
