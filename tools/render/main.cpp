// zalvo-render: runs audio files through the Zalvo effect offline, loading the library
// exactly as a workstation does; also prints what the effect reports, writes presets and
// draws the response.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <exception>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "CommandLine.h"
#include "Response.h"
#include "SafeOutput.h"

namespace {

constexpr const char* kDefaultLibrary = "Zalvo64.so";

// Messages go to stderr because standard output may be carrying the rendered audio when the output
// is "-". Nothing here locks, so threads that call it together must hold a mutex of their own, as
// the workers in renderAll do.
void report(const std::string& sentence) { std::fprintf(stderr, "zalvo-render: %s\n", sentence.c_str()); }

// Lets the default library be found beside the program whatever the current directory is:
// "/opt/z/zalvo-render" gives "/opt/z". If the link cannot be read it falls back to ".", the
// current directory.
std::string folderOfExecutable()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    // readlink does not end the text with a null, so the string is built from the returned length.
    std::string text(path, static_cast<size_t>(length));
    return text.substr(0, text.rfind('/'));
}

// Keeps what follows the last slash: "in/a.wav" gives "a.wav", a path without a slash comes back
// whole, and one ending in a slash gives an empty string.
std::string baseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads the instance as it stands, so the program name and parameter values shown are those left
// by applySettings, which run calls first.
void printInfo(const PluginLibrary& library, const PluginInstance& instance)
{
    const AEffect* effect = instance.effect();
    std::printf("Library:     %s\n", library.path().c_str());
    std::printf("Effect:      %s\n", instance.text(effGetEffectName).c_str());
    std::printf("Vendor:      %s\n", instance.text(effGetVendorString).c_str());
    std::printf("Product:     %s\n", instance.text(effGetProductString).c_str());
    std::printf("Version:     %ld (vendor), %d (effect)\n",
                static_cast<long>(instance.dispatch(effGetVendorVersion)), effect->version);
    std::printf("Identifier:  %s\n", fourCharText(effect->uniqueID).c_str());
    std::printf("VST version: %ld\n", static_cast<long>(instance.dispatch(effGetVstVersion)));
    const VstIntPtr category = instance.dispatch(effGetPlugCategory);
    std::printf("Category:    %ld%s\n", static_cast<long>(category), category == kPlugCategEffect ? " (effect)" : "");
    std::printf("Channels:    %d in, %d out\n", effect->numInputs, effect->numOutputs);
    std::printf("Latency:     %d sample%s\n", effect->initialDelay, effect->initialDelay == 1 ? "" : "s");
    std::printf("Program:     %s\n", instance.text(effGetProgramName).c_str());
    std::printf("Parameters:  %d\n", effect->numParams);
    for (VstInt32 i = 0; i < effect->numParams; ++i)
        std::printf("  %d %-8s %s%s\n", i, instance.text(effGetParamName, i).c_str(),
                    instance.text(effGetParamDisplay, i).c_str(), instance.text(effGetParamLabel, i).c_str());
}

// The progress total counts regular files only: a pipe can be read once, by its render.
double secondsIn(const std::string& path)
{
    struct stat kind {};
    if (path == kStandardStream || stat(path.c_str(), &kind) != 0 || !S_ISREG(kind.st_mode))
        return 0;
    // libsndfile wants the format field zero when opening for reading, hence the empty braces.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // A file that cannot be opened adds nothing to the total; its error is left to the render,
    // which can report it with a sentence.
    if (!file)
        return 0;
    sf_close(file);
    // 96000 frames at 48000 Hz count as 2 seconds; the rate test keeps a zero out of the division.
    return info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : 0;
}

// A failure the program did not foresee (memory running out, most likely) fails this file
// with a sentence, not the whole process with an abort.
bool renderGuarded(const PluginLibrary& library, const std::string& input, const std::string& output,
                   const RenderOptions& options, Progress& progress, std::string& error,
                   std::string& warning)
{
    // This runs inside worker threads, where an exception leaving the thread function would end
    // the process through std::terminate, so it has to be caught here and not only in main.
    try {
        return renderFile(library, input, output, options, progress, error, warning);
    } catch (const std::exception& failure) {
        error = "Cannot render " + input + " (" + failure.what() + "); nothing was written.";
        return false;
    }
}

// Renders every (input, output) pair on jobs threads; each failure is reported on its own.
int renderAll(const PluginLibrary& library, const CommandLine& command,
              const std::vector<std::pair<std::string, std::string>>& pairs, int jobs)
{
    double total = 0;
    for (const auto& pair : pairs)
        total += secondsIn(pair.first);
    // Progress is wanted only when stderr is a terminal, so a redirected log does not fill with
    // it.
    Progress progress(total, !command.quiet && isatty(STDERR_FILENO));
    std::atomic<size_t> next{0};
    std::atomic<int> failures{0};
    std::mutex reportMutex;
    // The lambda captures by reference, so the counters, the mutex and pairs must outlive every
    // thread; the joins below guarantee that.
    auto worker = [&] {
        // The atomic increment hands each index to exactly one worker, so no pair is rendered
        // twice. With three pairs the workers take 0, 1 and 2 between them, and whoever draws 3 or
        // more stops.
        for (size_t i; (i = next++) < pairs.size();) {
            std::string error, warning;
            // An empty output name is run's mark for an input whose name was already taken; it
            // fails here without being rendered, and the other files go on.
            if (pairs[i].second.empty()) {
                error = "The inputs include two files named " + baseName(pairs[i].first) +
                        ", which would write the same output; rename one.";
            } else if (renderGuarded(library, pairs[i].first, pairs[i].second, command.render, progress,
                                     error, warning)) {
                if (!warning.empty()) {
                    std::lock_guard<std::mutex> lock(reportMutex);
                    report(warning);
                }
                // Success must leave the iteration here, since everything below counts and reports
                // a failure.
                continue;
            }
            ++failures;
            std::lock_guard<std::mutex> lock(reportMutex);
            report(error);
        }
    };
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread works too, and never makes more workers than pairs: 8
    // jobs with 3 pairs give 2 extra threads, and 1 job gives none.
    for (int t = 1; t < jobs && static_cast<size_t>(t) < pairs.size(); ++t)
        threads.emplace_back(worker);
    worker();
    for (auto& thread : threads)
        thread.join();
    // The closing line reports work done; when every file failed, the failures say it all.
    progress.finish(command.quiet || static_cast<size_t>(failures.load()) == pairs.size());
    // With a single pair its own error has already said everything, so the count is added only for
    // several.
    if (failures > 0 && pairs.size() > 1)
        report(std::to_string(failures.load()) + " of " + std::to_string(pairs.size()) +
               " files failed.");
    return failures > 0 ? 1 : 0;
}

int run(CommandLine& command)
{
    const std::string libraryPath =
        command.pluginPath.empty() ? folderOfExecutable() + "/" + kDefaultLibrary : command.pluginPath;
    std::string error;
    // Declared before probe so that it is destroyed after it on every return: the instance's code
    // lives in the library.
    auto library = PluginLibrary::open(libraryPath, error);
    if (!library) {
        report(error);
        return 1;
    }
    // One instance serves for reading the preset, printing and saving; it is never used to render.
    auto probe = createInstance(*library, error);
    if (!probe) {
        report(error);
        return 1;
    }
    probe->dispatch(effOpen);
    if (!command.presetPath.empty()) {
        Preset preset;
        if (!readPreset(command.presetPath, presetTargetOf(*probe), preset, error)) {
            report(error);
            return 1;
        }
        // Kept in the shared settings, not just applied to the probe, because the response and
        // each render are given these settings later.
        command.render.settings.preset = preset;
    }
    // Has to come before printing and saving, which both read the probe's current state.
    applySettings(*probe, command.render.settings);
    if (command.info)
        printInfo(*library, *probe);
    if (!command.savePresetPath.empty()) {
        const std::vector<unsigned char> bytes = currentProgramFile(*probe);
        if (!writeWholeFile(command.savePresetPath, bytes.data(), bytes.size(), command.render.force, error)) {
            report(error);
            return 1;
        }
    }
    // Releases the instance before the long work starts.
    probe.reset();

    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0 when the count is unknown; the max turns that into one
    // job.
    const int jobs = command.jobs > 0 ? command.jobs : std::max(1, processors);
    int status = 0;
    if (!command.responsePath.empty()) {
        ResponseRequest request{command.render.settings, command.responseRate, command.responsePath,
                                command.render.force, jobs};
        if (!writeResponse(*library, request, error)) {
            report(error);
            // A failed response does not stop the files from being rendered; the status is
            // remembered and joined to theirs at the end.
            status = 1;
        } else if (!command.quiet) {
            std::fprintf(stderr, "Wrote %s and %s.\n", command.responsePath.c_str(),
                         csvPathFor(command.responsePath).c_str());
        }
    }
    if (command.files.empty())
        return status;

    std::vector<std::pair<std::string, std::string>> pairs;
    if (command.outputDir.empty()) {
        // Without an output folder the list is read as input then output, so two entries must be
        // there once it is not empty.
        pairs.emplace_back(command.files[0], command.files[1]);
    } else {
        struct stat folder {};
        if (stat(command.outputDir.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
            report("The output folder " + command.outputDir + " does not exist; create it first.");
            return 1;
        }
        // Names already given out in the folder. With "a/x.wav" and "b/x.wav" the first becomes
        // "x.wav" in the folder and the second gets an empty output.
        std::set<std::string> names;
        for (const std::string& input : command.files) {
            if (input == kStandardStream) {
                report("Standard input (-) has no name to write under in --output-dir; render it "
                       "on its own (zalvo-render - OUTPUT).");
                // Pairs are all built before renderAll starts, so this refusal comes before any
                // audio file is rendered. The 2 matches main's status for a bad command line,
                // against 1 for work that failed.
                return 2;
            }
            const std::string name = baseName(input);
            // A second input of the same name gets no output and is reported as failed.
            pairs.emplace_back(input, names.insert(name).second ? command.outputDir + "/" + name : "");
        }
    }
    // Both values are 0 or 1, so the bitwise or gives 1 if either the response or any file failed.
    return renderAll(*library, command, pairs, jobs) | status;
}

}  // namespace

int main(int argc, char** argv)
{
    // gnuplot's pipe may close early; the write then fails instead of ending the program.
    signal(SIGPIPE, SIG_IGN);
    // Installed before anything can open an output.
    SafeOutput::installSignalCleanup();
    CommandLine command;
    std::string error;
    if (!parseCommandLine(argc, argv, command, error)) {
        report(error);
        return 2;
    }
    if (command.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Catching here also ensures the stack is unwound, so destructors run; with an uncaught
    // exception that is not guaranteed.
    try {
        return run(command);
    } catch (const std::exception& failure) {
        report(std::string("Stopped by an unexpected failure (") + failure.what() +
               "); nothing was written.");
        return 1;
    }
}
