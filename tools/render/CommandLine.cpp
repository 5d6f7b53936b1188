/*
 * Turns the arguments into a CommandLine in two stages. A loop takes options and file names in any
 * order and checks each value on its own; the rules between options come after it, since an option
 * such as --output-dir may follow the files whose meaning it changes. Parsing stops at the first
 * mistake with a sentence in error, and the command then keeps whatever was stored before it.
 */
#include "CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be local to this file. The defaults are written out by hand here, so the
// 48000 for --rate must change together with kDefaultResponseRate.
const char* const kUsage =
    "Usage: zalvo-render [options] INPUT OUTPUT\n"
    "       zalvo-render [options] --output-dir DIR INPUT...\n"
    "       zalvo-render [options] --info\n"
    "       zalvo-render [options] --response FILE.png [--rate HZ]\n"
    "\n"
    "Runs audio files (WAV, AIFF, FLAC, CAF, Ogg, Opus, MP3, ...) through the Zalvo effect,\n"
    "as a workstation would. INPUT or OUTPUT may be - for standard input or output.\n"
    "\n"
    "Settings (applied after a preset):\n"
    "  --high V, --hmid V, --lmid V, --bass V   band controls, 0 to 1 (centre 0.5)\n"
    "  --out V                   output level, 0 to 1\n"
    "  --preset FILE             load a .fxp program or .fxb bank\n"
    "  --save-preset FILE.fxp    write the effective settings as a program file (-: to\n"
    "                            standard output)\n"
    "Processing:\n"
    "  --block N                 frames per processing call (default 512)\n"
    "  --precision 32|64         sample path (default 64 for 64-bit float and 24- or\n"
    "                            32-bit integer files, else 32)\n"
    "  --format F                output format: wav, w64, rf64, aiff, flac, caf, au, ogg,\n"
    "                            opus or mp3, the first seven optionally with :pcm16, :pcm24,\n"
    "                            :pcm32, :float or :double (default: by the output's\n"
    "                            extension, else the input's)\n"
    "  --no-latency-compensation write the effect's raw stream (delayed by its latency)\n"
    "Files:\n"
    "  --output-dir DIR          with several inputs: write each to DIR under its own name\n"
    "                            (with --format, under the extension of that format)\n"
    "  --jobs N                  files processed at once (default: the number of processors)\n"
    "  --force                   replace existing output files\n"
    "Other:\n"
    "  --plugin PATH             the effect library (default: Zalvo64.so beside this program)\n"
    "  --info                    print what the effect reports\n"
    "  --response FILE.png       draw the response at these settings; numbers in FILE.csv\n"
    "  --rate HZ                 sample rate of the response (default 48000)\n"
    "  --quiet                   no progress bar and no closing line\n"
    "  --help                    this text\n";

namespace {

// 1,048,576 frames, which an int holds, so the cast in parseCount stays defined.
constexpr int kMaxBlockSize = 1 << 20;
constexpr int kMaxJobs = 256;
// The example values appear only in error sentences; they set no default.
constexpr int kExampleBlockSize = 512;
constexpr int kExampleJobs = 4;
constexpr double kMaxRate = 1e7;

// Accepts the text only if strtod uses all of it and the result is finite. value may be
// overwritten even when the answer is false.
bool parseNumber(const std::string& text, double& value)
{
    // strtod converts nothing from an empty text and leaves end on the terminator, which would
    // pass as a valid 0 below.
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // make a good number look bad.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // A number too small for a double (1e-400) is the nearest one to it, not an error; one
    // too large is infinite and refused as such.
    const bool underflow = errno == ERANGE && std::fabs(value) < 1;
    // The test of *end refuses trailing text: "0.5x" stops at the x. isfinite refuses "inf" and
    // "nan", which strtod reads without an error.
    return (errno == 0 || underflow) && *end == '\0' && std::isfinite(value);
}

// Reads the count as a double, so "1e3" is accepted as 1000, while "2.5" differs from its floor
// and is refused. value is written only on success, and the range is checked before the cast.
bool parseCount(const std::string& option, const std::string& text, int maximum, int example,
                int& value, std::string& error)
{
    double number = 0;
    if (!parseNumber(text, number) || number < 1 || number > maximum || number != std::floor(number)) {
        error = "The value '" + text + "' for " + option + " is not a whole number from 1 to " +
                std::to_string(maximum) + "; give for example " + option + " " +
                std::to_string(example) + ".";
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

}  // namespace

bool parseCommandLine(int argc, char** argv, CommandLine& command, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Takes the argument after the option and moves i past it, so the loop does not see it
        // again: with "--block 256 in.wav", i goes from 1 to 2 here and the loop goes on at 3. The
        // argument is taken as it stands, even with a leading dash, which lets "--save-preset -"
        // work.
        auto value = [&](std::string& text) {
            if (i + 1 >= argc) {
                error = "The option " + option + " needs a value; see --help.";
                return false;
            }
            text = argv[++i];
            return true;
        };
        // A file option given an empty name is a mistake, not a request for the default.
        auto fileName = [&](std::string& text) {
            if (!value(text))
                return false;
            if (text.empty()) {
                error = "The option " + option + " was given an empty name; give a file name or leave "
                        "the option out.";
                return false;
            }
            return true;
        };
        std::string text;
        int control = -1;
        // The position in kControlOptions is also the index into settings.controls, so the two
        // must keep the same order. -1 means that the option is not a control.
        for (int c = 0; c < kControlCount; ++c)
            if (option == kControlOptions[c])
                control = c;
        if (control >= 0) {
            double number = 0;
            if (!value(text))
                return false;
            // The range test alone would let a NaN through, as both comparisons are false for it;
            // parseNumber has refused it already.
            if (!parseNumber(text, number) || number < 0 || number > 1) {
                error = "The value '" + text + "' for " + option +
                        " is not a number from 0 to 1; give for example " + option + " 0.7.";
                return false;
            }
            command.render.settings.controls[control] = static_cast<float>(number);
        } else if (option == "--block") {
            if (!value(text) || !parseCount(option, text, kMaxBlockSize, kExampleBlockSize, command.render.blockSize, error))
                return false;
        } else if (option == "--jobs") {
            if (!value(text) || !parseCount(option, text, kMaxJobs, kExampleJobs, command.jobs, error))
                return false;
        } else if (option == "--precision") {
            if (!value(text))
                return false;
            if (text != "32" && text != "64") {
                error = "The value '" + text + "' for --precision is neither 32 nor 64.";
                return false;
            }
            command.render.precision = text == "64" ? Precision::kDouble : Precision::kSingle;
        } else if (option == "--format") {
            if (!value(text) || !parseFormat(text, command.render.format, error))
                return false;
        } else if (option == "--rate") {
            if (!value(text))
                return false;
            // The number goes straight into the command and is tested there; a refused one ends
            // the parse. The floor test turns away fractions such as 44100.5.
            if (!parseNumber(text, command.responseRate) || command.responseRate < 8000 ||
                command.responseRate > kMaxRate ||
                command.responseRate != std::floor(command.responseRate)) {
                error = "The value '" + text + "' for --rate is not a whole number of hertz from "
                        "8000 up; give for example --rate 48000.";
                return false;
            }
        } else if (option == "--preset") {
            if (!fileName(command.presetPath))
                return false;
        } else if (option == "--save-preset") {
            if (!fileName(command.savePresetPath))
                return false;
        } else if (option == "--output-dir") {
            if (!fileName(command.outputDir))
                return false;
        } else if (option == "--response") {
            if (!fileName(command.responsePath))
                return false;
        } else if (option == "--plugin") {
            if (!fileName(command.pluginPath))
                return false;
        } else if (option == "--no-latency-compensation") {
            command.render.compensateLatency = false;
        } else if (option == "--force") {
            command.render.force = true;
        } else if (option == "--quiet") {
            command.quiet = true;
        } else if (option == "--info") {
            command.info = true;
        } else if (option == "--help" || option == "-h") {
            command.help = true;
        } else if (option == "--") {
            // Everything after "--" is a file name, so a file called "-x.wav" can be given.
            // Advancing the outer loop's own i also ends that loop.
            for (++i; i < argc; ++i)
                command.files.emplace_back(argv[i]);
        } else if (option.size() > 1 && option[0] == '-') {
            // A lone "-" is too short for this branch and is stored as a file name, the standard
            // stream. An empty argument is stored too, and refused after the loop.
            error = "The option " + option + " is unknown; see --help.";
            return false;
        } else {
            command.files.push_back(option);
        }
    }
    // Help skips the rules between options, but a mistake found in the loop still comes first:
    // "--help --block 0" fails.
    if (command.help)
        return true;
    for (size_t f = 0; f < command.files.size(); ++f) {
        if (command.files[f].empty()) {
            // The second name is the output only without --output-dir; with it, every name is an
            // input. This is why empty names wait until all options are known.
            const bool output = command.outputDir.empty() && f == 1;
            error = std::string(output ? "The output" : "An input") + " file name is empty; give a name, "
                    "or - for standard " + (output ? "output." : "input.");
            return false;
        }
    }
    // The picture's numbers go into a file named beside it, so it needs a name of its own.
    if (command.responsePath == kStandardStream) {
        error = "The option --response needs a file name, not -, as its numbers go beside the picture "
                "in a .csv file; give for example --response bass.png.";
        return false;
    }
    // Only the form with exactly two names and no --output-dir has an output among the files.
    const bool renderToStandardOutput =
        command.outputDir.empty() && command.files.size() == 2 && command.files[1] == kStandardStream;
    // Two writers on one stream would mix the preset's bytes with the audio or the printed text.
    if (command.savePresetPath == kStandardStream && (renderToStandardOutput || command.info)) {
        error = std::string("The preset (--save-preset -) and ") +
                (command.info ? "what --info prints" : "the rendered output") +
                " cannot both go to standard output; give the preset a file name.";
        return false;
    }
    const bool batch = !command.outputDir.empty();
    // Commands that can do without audio files. --save-preset counts only when no files are given:
    // with two files it goes along with an ordinary render, and with one file the usual demand for
    // two applies.
    const bool standalone = command.info || !command.responsePath.empty() ||
                            (!command.savePresetPath.empty() && command.files.empty());
    // The option is noticed by its value, so an explicit --rate 48000 equals the default and
    // passes without --response.
    if (command.responsePath.empty() && command.responseRate != kDefaultResponseRate) {
        error = "The option --rate sets the rate of --response only; to render at another rate, "
                "resample the input first.";
        return false;
    }
    // This holds with --info or --response as well, as standalone is not consulted here.
    if (batch && command.files.empty()) {
        error = "With --output-dir give one or more input files; see --help.";
        return false;
    }
    for (const std::string& input : command.files) {
        if (batch && input == kStandardStream) {
            error = "Standard input (-) has no name to write under in --output-dir; render it on its "
                    "own (zalvo-render - OUTPUT).";
            return false;
        }
    }
    // Neither a batch nor standalone, so this is a plain render and needs both names. The sentence
    // depends on whether no names were given or the wrong number.
    if (!batch && !standalone && command.files.size() != 2) {
        error = command.files.empty()
                    ? "Give an input and an output file (zalvo-render INPUT OUTPUT); see --help."
                    : "Give exactly one input and one output file, or several inputs with "
                      "--output-dir DIR; see --help.";
        return false;
    }
    // A standalone command may still carry a render, with no names or exactly two: "--info in.wav
    // out.wav" passes, "--info in.wav" does not.
    if (standalone && !batch && !command.files.empty() && command.files.size() != 2) {
        error = "Give exactly one input and one output file, or several inputs with "
                "--output-dir DIR; see --help.";
        return false;
    }
    return true;
}
