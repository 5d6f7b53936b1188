// zalvo-render: runs audio files through the Zalvo effect offline, loading the library
// exactly as a workstation does; also prints what the effect reports, writes presets and
// draws the response.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <thread>

#include "CommandFiles.h"
#include "CommandLine.h"
#include "FileKind.h"
#include "Response.h"
#include "SafeOutput.h"
#include "TerminalText.h"

namespace {

constexpr const char* kDefaultLibrary = "Zalvo64.so";

std::string reportLine(const std::string& sentence) { return "zalvo-render: " + sentence + "\n"; }

void report(const std::string& sentence) { std::fputs(reportLine(sentence).c_str(), stderr); }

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

void printInfo(const PluginLibrary& library, const PluginInstance& instance)
{
    const AEffect* effect = instance.effect();
    auto text = [&instance](VstInt32 opcode, VstInt32 index = 0) {
        return terminalText(instance.text(opcode, index));
    };
    std::printf("Library:     %s\n", terminalText(library.path()).c_str());
    std::printf("Effect:      %s\n", text(effGetEffectName).c_str());
    std::printf("Vendor:      %s\n", text(effGetVendorString).c_str());
    std::printf("Product:     %s\n", text(effGetProductString).c_str());
    std::printf("Version:     %ld (vendor), %d (effect)\n",
                static_cast<long>(instance.dispatch(effGetVendorVersion)), effect->version);
    std::printf("Identifier:  %s\n", fourCharText(effect->uniqueID).c_str());
    std::printf("VST version: %ld\n", static_cast<long>(instance.dispatch(effGetVstVersion)));
    const VstIntPtr category = instance.dispatch(effGetPlugCategory);
    std::printf("Category:    %ld%s\n", static_cast<long>(category), category == kPlugCategEffect ? " (effect)" : "");
    std::printf("Channels:    %d in, %d out\n", effect->numInputs, effect->numOutputs);
    std::printf("Latency:     %d sample%s\n", effect->initialDelay, effect->initialDelay == 1 ? "" : "s");
    std::printf("Program:     %s\n", text(effGetProgramName).c_str());
    std::printf("Parameters:  %d\n", effect->numParams);
    for (VstInt32 i = 0; i < effect->numParams; ++i)
        std::printf("  %d %-8s %s%s\n", i, text(effGetParamName, i).c_str(), text(effGetParamDisplay, i).c_str(),
                    text(effGetParamLabel, i).c_str());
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

// One input and where it goes; a job that is refused before it starts says why.
struct Job {
    std::string input;
    std::string output;
    std::string refusal;
};

// Renders every job on jobs threads; each failure is reported on its own.
int renderAll(const PluginLibrary& library, const CommandLine& command, const std::vector<Job>& work,
              int jobs)
{
    double total = 0;
    for (const Job& job : work)
        total += secondsIn(job.input);
    Progress progress(total, !command.quiet && isatty(STDERR_FILENO));
    std::atomic<size_t> next{0};
    std::atomic<int> failures{0};
    auto worker = [&] {
        for (size_t i; (i = next++) < work.size();) {
            std::string error = work[i].refusal, warning;
            if (error.empty() && renderGuarded(library, work[i].input, work[i].output, command.render,
                                               progress, error, warning)) {
                if (!warning.empty())
                    progress.say(reportLine(warning));
                continue;
            }
            ++failures;
            progress.say(reportLine(error));
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < jobs && static_cast<size_t>(t) < work.size(); ++t)
        threads.emplace_back(worker);
    worker();
    for (auto& thread : threads)
        thread.join();
    // The closing line reports work done; when every file failed, the failures say it all.
    progress.finish(command.quiet || static_cast<size_t>(failures.load()) == work.size());
    if (failures > 0 && work.size() > 1)
        report(std::to_string(failures.load()) + " of " + std::to_string(work.size()) +
               " files failed.");
    return failures > 0 ? 1 : 0;
}

// The folder a batch writes into must be one the program can enter and write to.
bool checkOutputFolder(const std::string& folder, std::string& error)
{
    struct stat found {};
    if (stat(folder.c_str(), &found) != 0) {
        error = errno == ENOENT ? "The output folder " + folder + " does not exist; create it first."
                                : "The output folder " + folder + " cannot be reached (" +
                                      std::strerror(errno) + "); check the path and its permissions.";
        return false;
    }
    if (!S_ISDIR(found.st_mode)) {
        error = "The output folder " + folder + " is " + fileKindOf(found.st_mode) +
                ", not a folder; give a folder for the outputs.";
        return false;
    }
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        error = "The output folder " + folder + " cannot be entered or written to (" + std::strerror(errno) +
                "); give a folder you may write to, or change its permissions.";
        return false;
    }
    return true;
}

// The jobs of the command line: its one input and output, or each input into the output
// folder under its own name (with --format, that format's extension). A second input of
// the same output name is refused on its own.
bool plannedJobs(const CommandLine& command, std::vector<Job>& work, std::string& error)
{
    if (command.files.empty())
        return true;
    if (command.outputDir.empty()) {
        work.push_back({command.files[0], command.files[1], ""});
        return true;
    }
    if (!checkOutputFolder(command.outputDir, error))
        return false;
    std::map<std::string, std::string> names;  // output name -> the input it came from
    for (const std::string& input : command.files) {
        const std::string name = nameInContainer(baseName(input), command.render.format);
        const auto [first, fresh] = names.emplace(name, input);
        std::string refusal;
        if (!fresh)
            refusal = baseName(first->second) == baseName(input)
                          ? "The inputs include two files named " + baseName(input) +
                                ", which would write the same output; rename one."
                          : "The inputs " + first->second + " and " + input + " would both be written as " +
                                name + "; rename one.";
        work.push_back({input, refusal.empty() ? command.outputDir + "/" + name : "", refusal});
    }
    return true;
}

// Every file the command reads and writes, for the check that none it writes is one it
// reads or another it writes.
bool checkFiles(const CommandLine& command, const std::string& libraryPath, const std::vector<Job>& work,
                std::string& error)
{
    std::vector<CommandFile> reads = {{libraryPath, "the effect library"}};
    if (!command.presetPath.empty())
        reads.push_back({command.presetPath, "the preset file"});
    std::vector<CommandFile> writes;
    if (!command.savePresetPath.empty())
        writes.push_back({command.savePresetPath, "the preset to save"});
    if (!command.responsePath.empty()) {
        writes.push_back({command.responsePath, "the response picture"});
        writes.push_back({csvPathFor(command.responsePath), "the response table"});
    }
    const bool batch = !command.outputDir.empty();
    for (const Job& job : work) {
        reads.push_back({job.input, "the input file"});
        if (!job.output.empty())
            writes.push_back({job.output, "the output", !batch});
    }
    return checkCommandFiles(reads, writes, command.render.force, error);
}

// The preset file, or to standard output for -.
bool savePreset(const std::string& path, const std::vector<unsigned char>& bytes, bool force, std::string& error)
{
    if (path != kStandardStream)
        return writeWholeFile(path, bytes.data(), bytes.size(), force, error);
    if (isatty(STDOUT_FILENO)) {
        error = "Standard output is a terminal, which cannot take a preset file; redirect it to a file "
                "(zalvo-render --save-preset - > name.fxp) or give a file name.";
        return false;
    }
    if (!writeFully(STDOUT_FILENO, bytes.data(), bytes.size())) {
        error = std::string("Cannot write the preset to standard output (") + std::strerror(errno) + ").";
        return false;
    }
    return true;
}

int run(CommandLine& command)
{
    const std::string libraryPath =
        command.pluginPath.empty() ? folderOfExecutable() + "/" + kDefaultLibrary : command.pluginPath;
    std::string error;
    std::vector<Job> work;
    // Everything that can be refused is, before anything is written.
    if (!plannedJobs(command, work, error) || !checkFiles(command, libraryPath, work, error)) {
        report(error);
        return 1;
    }
    auto library = PluginLibrary::open(libraryPath, error);
    if (!library) {
        report(error);
        return 1;
    }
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
        command.render.settings.preset = preset;
    }
    applySettings(*probe, command.render.settings);
    if (command.info)
        printInfo(*library, *probe);
    if (!command.savePresetPath.empty() &&
        !savePreset(command.savePresetPath, currentProgramFile(*probe), command.render.force, error)) {
        report(error);
        return 1;
    }
    probe.reset();

    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    const int jobs = command.jobs > 0 ? command.jobs : std::max(1, processors);
    int status = 0;
    if (!command.responsePath.empty()) {
        ResponseRequest request{command.render.settings, command.responseRate, command.responsePath,
                                command.render.force, jobs};
        if (!writeResponse(*library, request, error)) {
            report(error);
            status = 1;
        } else if (!command.quiet) {
            std::fprintf(stderr, "Wrote %s and %s.\n", command.responsePath.c_str(),
                         csvPathFor(command.responsePath).c_str());
        }
    }
    if (work.empty())
        return status;
    return renderAll(*library, command, work, jobs) | status;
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
