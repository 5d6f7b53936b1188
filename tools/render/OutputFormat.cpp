/*
 * Settles, before anything is written, which container and sample type an output gets and how
 * large it may grow. One table of containers is the shared ground: option texts, file name
 * extensions and libsndfile formats are all turned into an index into it, and -1 means no match.
 * parseFormat makes the request that chooseOutputFormat later weighs against the output's name and
 * the input's format. From there the sample type is picked by asking libsndfile what it accepts,
 * and the expected data size then decides between plain WAV, RF64 and a refusal. Failures come
 * back as false with a sentence for the user.
 */
#include "OutputFormat.h"

#include "SoundFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

namespace {

constexpr int kStereo = 2;
// Headers and metadata chunks fit in what the 32-bit size fields leave over.
constexpr uint64_t kHeaderRoom = 1 << 20;
// 4294967296 - 1048576 = 4293918720 bytes, which is 1073479680 stereo frames of 16-bit samples.
constexpr uint64_t kPlainLimit = (uint64_t{1} << 32) - kHeaderRoom;

struct Container {
    const char* name;        // in --format and in sentences, lower case
    const char* title;       // in sentences
    int major;
    int codec;               // the sample type a coded container always has, else 0
    // The first one is what nameInContainer writes; slots left unfilled are null and have to be
    // skipped when searching.
    const char* extensions[3];
    bool streamable;         // libsndfile writes it to a pipe
    bool sizeLimited;        // 32-bit size fields
};

// A row's position is its identity: FormatRequest stores it and the constants below repeat it. Ogg
// Vorbis and Ogg Opus share a major format, so only their codec tells them apart.
constexpr Container kContainers[] = {
    {"wav", "WAV", SF_FORMAT_WAV, 0, {"wav"}, false, true},
    {"w64", "Wave64", SF_FORMAT_W64, 0, {"w64"}, false, false},
    {"rf64", "RF64", SF_FORMAT_RF64, 0, {"rf64"}, false, false},
    {"aiff", "AIFF", SF_FORMAT_AIFF, 0, {"aiff", "aif"}, false, true},
    {"flac", "FLAC", SF_FORMAT_FLAC, 0, {"flac"}, true, false},
    {"caf", "CAF", SF_FORMAT_CAF, 0, {"caf"}, false, false},
    {"au", "AU", SF_FORMAT_AU, 0, {"au", "snd"}, true, true},
    {"ogg", "Ogg Vorbis", SF_FORMAT_OGG, SF_FORMAT_VORBIS, {"ogg", "oga"}, true, false},
    {"opus", "Ogg Opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, {"opus"}, true, false},
    {"mp3", "MP3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, {"mp3"}, true, false},
};
// Positions in kContainers, counted from 0; inserting or moving a row means changing these too.
constexpr int kRf64 = 2;
constexpr int kAu = 6;
constexpr int kOpus = 8;

struct NamedType {
    const char* name;
    int format;
};
constexpr NamedType kSampleTypes[] = {{"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24},
                                      {"pcm32", SF_FORMAT_PCM_32}, {"float", SF_FORMAT_FLOAT},
                                      {"double", SF_FORMAT_DOUBLE}};

// The sample types to try, nearest first, when a container cannot hold the input's: as many
// bits or more before fewer, and float stays float.
constexpr int kFrom8[] = {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24,
                          SF_FORMAT_PCM_32, SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE};
constexpr int kFrom16[] = {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32, SF_FORMAT_FLOAT,
                           SF_FORMAT_DOUBLE, SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8};
constexpr int kFrom24[] = {SF_FORMAT_PCM_24, SF_FORMAT_PCM_32, SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE,
                           SF_FORMAT_PCM_16, SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8};
// Double comes before float here, as a float's 24 bits of precision cannot hold every 32-bit
// integer.
constexpr int kFrom32[] = {SF_FORMAT_PCM_32, SF_FORMAT_DOUBLE, SF_FORMAT_FLOAT, SF_FORMAT_PCM_24,
                           SF_FORMAT_PCM_16, SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8};
constexpr int kFromFloat[] = {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE, SF_FORMAT_PCM_32, SF_FORMAT_PCM_24,
                              SF_FORMAT_PCM_16, SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8};
constexpr int kFromDouble[] = {SF_FORMAT_DOUBLE, SF_FORMAT_FLOAT, SF_FORMAT_PCM_32, SF_FORMAT_PCM_24,
                               SF_FORMAT_PCM_16, SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8};
// One length bounds the search through whichever list is picked, so all the lists must keep the
// same number of entries.
constexpr size_t kCandidates = sizeof kFrom8 / sizeof kFrom8[0];

// Gives the first of kCandidates entries in a constant list, with no end marker. ALAC types are
// sorted by their bit depth, as they decode to plain integers: a 20-bit one starts from pcm24.
const int* nearestTypes(int sampleType)
{
    switch (sampleType) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return kFrom8;
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ALAC_16:
        return kFrom16;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
        return kFrom24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32:
        return kFrom32;
    case SF_FORMAT_DOUBLE:
        return kFromDouble;
    default:  // float, and whatever a coded input decodes to
        return kFromFloat;
    }
}

std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

int containerByName(const std::string& name)
{
    for (int i = 0; i < static_cast<int>(std::size(kContainers)); ++i)
        if (name == kContainers[i].name)
            return i;
    return -1;
}

// The container an output name's extension names, -1 if none.
int containerOfName(const std::string& path)
{
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a folder: in "takes.v1/out" the dot is at 5 and the
    // slash at 8, so the name has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return -1;
    const std::string extension = lowerCase(path.substr(dot + 1));
    for (int i = 0; i < static_cast<int>(std::size(kContainers)); ++i)
        for (const char* e : kContainers[i].extensions)
            if (e && extension == e)
                return i;
    return -1;
}

// The table's entry for an input's format, -1 for a container outside it.
int containerOfFormat(int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    const int sub = format & SF_FORMAT_SUBMASK;
    // A table codec of 0 matches any sample type, while a coded row needs its own: Ogg with Vorbis
    // gives the ogg row, Ogg with a coding that has no row gives -1. WAVEX has no row either and
    // is handled by its major format later.
    for (int i = 0; i < static_cast<int>(std::size(kContainers)); ++i)
        if (kContainers[i].major == major && (kContainers[i].codec == 0 || kContainers[i].codec == sub))
            return i;
    return -1;
}

const char* sampleTypeName(int sampleType)
{
    for (const auto& entry : kSampleTypes)
        if (entry.format == sampleType)
            return entry.name;
    return "these";
}

// Asks libsndfile itself rather than a list kept here, so the answer follows the installed
// library. The rate and channel count must be filled in, since the check looks at them along with
// the format.
bool holds(int format, int sampleRate)
{
    SF_INFO probe{};
    probe.format = format;
    probe.channels = kStereo;
    probe.samplerate = sampleRate;
    return sf_format_check(&probe) != 0;
}

// Rates the Opus coder takes; libsndfile's check of a format passes others and fails at
// the first write.
constexpr int kOpusRates[] = {8000, 12000, 16000, 24000, 48000};

// What to do about a container's 4 GiB: standard output has no name to change.
std::string largerContainerAdvice(const std::string& outputName)
{
    return outputName == "-" ? "give --format w64, rf64, caf or flac instead"
                             : "name it .w64, .rf64, .caf or .flac instead";
}

std::string gibibytes(uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1u << 30));
    return text;
}

}  // namespace

uint64_t plainContainerLimit() { return kPlainLimit; }

bool parseFormat(const std::string& text, FormatRequest& request, std::string& error)
{
    const size_t colon = text.find(':');
    // Without a colon the position is npos and substr takes the whole text. The comparison is
    // exact, so "WAV" is refused here although an extension may be in capitals.
    request.container = containerByName(text.substr(0, colon));
    request.sampleType = 0;
    if (colon != std::string::npos)
        for (const auto& entry : kSampleTypes)
            if (text.substr(colon + 1) == entry.name)
                request.sampleType = entry.format;
    // A colon with nothing known after it is an error, not a request for the default: "wav:"
    // leaves sampleType at 0 and ends here. This test also guards the table lookups below against
    // an index of -1.
    if (request.container < 0 || (colon != std::string::npos && request.sampleType == 0)) {
        error = "The format '" + text + "' for --format is unknown; use wav, w64, rf64, aiff, flac, "
                "caf, au, ogg, opus or mp3, optionally with :pcm16, :pcm24, :pcm32, :float or "
                ":double (e.g. wav:pcm24).";
        return false;
    }
    if (request.sampleType && kContainers[request.container].codec) {
        error = "The format '" + text + "' for --format names a sample type, but " +
                kContainers[request.container].title + " has its own coding; give --format " +
                kContainers[request.container].name + " alone.";
        return false;
    }
    return true;
}

bool chooseOutputFormat(const FormatQuestion& question, OutputPlan& plan, std::string& error)
{
    const int inputMajor = question.inputFormat & SF_FORMAT_TYPEMASK;
    const int inputType = question.inputFormat & SF_FORMAT_SUBMASK;
    const int requested = question.request.container;
    const int named = question.streamed ? -1 : containerOfName(question.outputName);
    // Rows are compared, not major formats, so "a.ogg" with --format opus is a conflict, as is
    // "a.wav" with --format rf64.
    if (requested >= 0 && named >= 0 && requested != named) {
        error = "The output " + question.outputName + " names a " + kContainers[named].title +
                " file but --format asks for " + kContainers[requested].title +
                "; make them agree or leave one out.";
        return false;
    }
    int chosen = requested >= 0 ? requested : named;
    // Only a container the user asked for is refused here. One merely inherited from the input is
    // replaced by AU further down, so this test has to come before the input is consulted.
    if (question.streamed && chosen >= 0 && !kContainers[chosen].streamable) {
        error = std::string("Standard output is a pipe, which cannot take a ") + kContainers[chosen].title +
                " file (its header is written last); give --format au, flac, ogg, opus or mp3.";
        return false;
    }
    if (chosen < 0)
        chosen = containerOfFormat(question.inputFormat);  // -1 for one outside the table
    if (question.streamed && (chosen < 0 || !kContainers[chosen].streamable))
        chosen = kAu;  // it holds every plain sample type and, unlike FLAC, is read from a pipe
    const std::string title = chosen >= 0 ? kContainers[chosen].title : "the input's format";
    int major = chosen >= 0 ? kContainers[chosen].major : inputMajor;
    if (chosen == kOpus &&
        std::find(std::begin(kOpusRates), std::end(kOpusRates), question.sampleRate) == std::end(kOpusRates)) {
        error = "The output " + question.outputName + " cannot be Ogg Opus at " +
                std::to_string(question.sampleRate) + " Hz: Opus takes only 8000, 12000, 16000, 24000 "
                "or 48000 Hz; name another format (e.g. .ogg or .flac) or resample the input first.";
        return false;
    }

    // A coded container settles the sample type at once, which skips both the requested type and
    // the search below.
    int sampleType = chosen >= 0 ? kContainers[chosen].codec : 0;
    if (!sampleType && question.request.sampleType) {
        sampleType = question.request.sampleType;
        if (!holds(major | sampleType, question.sampleRate)) {
            error = "The " + title + " format cannot hold " + sampleTypeName(sampleType) +
                    " samples; name a sample type that it can, e.g. --format flac:pcm24 or "
                    "--format wav:float.";
            return false;
        }
    }
    if (!sampleType) {
        // A coded input's samples are decoded: only its own container takes its coding again.
        const bool plain = std::find(std::begin(kFromFloat), std::end(kFromFloat), inputType) != std::end(kFromFloat);
        const int* nearest = nearestTypes(inputType);
        // An ADPCM WAV going to WAV keeps its coding if libsndfile accepts it; going to Wave64 it
        // is treated as decoded audio and the search starts from float.
        if ((plain || major == inputMajor) && holds(major | inputType, question.sampleRate))
            sampleType = inputType;
        // The first accepted entry ends the loop. Float input going to FLAC, for instance, passes
        // over float and double and takes the first integer type FLAC accepts.
        for (size_t i = 0; i < kCandidates && !sampleType; ++i)
            if (holds(major | nearest[i], question.sampleRate))
                sampleType = nearest[i];
    }
    // Coded containers reach libsndfile's check for the first time here, so a codec or rate that
    // the library does not accept is caught before the output is planned.
    if (!sampleType || !holds(major | sampleType, question.sampleRate)) {
        error = "The output " + question.outputName + " cannot be written as " + title + " at " +
                std::to_string(question.sampleRate) + " Hz by this system's libsndfile; name another "
                "format (e.g. .flac or .wav).";
        return false;
    }

    // Refusals above leave the caller's plan untouched; the size refusal below leaves it partly
    // filled, so it counts only when true is returned.
    plan = OutputPlan{};
    plan.containerName = title;
    const bool known = question.frames >= 0;
    // A coded sample counts as 4 bytes, more than any coding of a size-limited container takes.
    const int plainBytes = plainSampleBytes(sampleType);
    const int sampleBytes = plainBytes ? plainBytes : 4;
    // The cast comes first so that the product is formed in 64 bits. At 24 bits a frame takes 6
    // bytes, so 715653120 frames come to exactly kPlainLimit and stay WAV; one frame more makes
    // RF64.
    const uint64_t dataBytes =
        known ? static_cast<uint64_t>(question.frames) * kStereo * sampleBytes : 0;
    // A WAVEX input that keeps its own format has no row to consult, so its 32-bit limit is
    // recognised by the major format.
    const bool limited = chosen >= 0 ? kContainers[chosen].sizeLimited : major == SF_FORMAT_WAVEX;
    if (limited && (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX)) {
        // WAV grows into RF64, which every reader of large WAV files takes.
        if (!known) {
            // containerName stays as it was here, since the file may still end up plain; when the
            // length is known to be too large, the name changes as well.
            major = SF_FORMAT_RF64;
            plan.autoDowngrade = true;
        } else if (dataBytes > kPlainLimit) {
            major = SF_FORMAT_RF64;
            plan.containerName = kContainers[kRf64].title;
        }
    } else if (limited && !question.streamed) {
        // A streamed file's header says its length is not known, so it has no size to pass.
        plan.limitAdvice = largerContainerAdvice(question.outputName);
        if (known && dataBytes > kPlainLimit) {
            error = "The output " + question.outputName + " would hold " + gibibytes(dataBytes) +
                    " of samples, more than " + title + " can hold (4 GiB); " + plan.limitAdvice + ".";
            return false;
        }
        // Set for known lengths too, so the plan carries the bound even when the expected size
        // passed the test above.
        plan.dataLimit = kPlainLimit;
    }
    // The byte order follows the input only when the container stays the same.
    const int endian = major == inputMajor ? question.inputFormat & SF_FORMAT_ENDMASK : 0;
    plan.format = major | sampleType | endian;
    return true;
}

std::string nameInContainer(const std::string& name, const FormatRequest& request)
{
    if (request.container < 0)
        return name;
    const size_t dot = name.rfind('.');
    // Only an extension from the table is cut off, so "mix.v2" becomes "mix.v2.flac" and keeps its
    // own dot. A match also guarantees that dot is a real position. Another spelling of the same
    // container is normalised: "take.aif" becomes "take.aiff".
    const std::string stem = containerOfName(name) >= 0 ? name.substr(0, dot) : name;
    return stem + "." + kContainers[request.container].extensions[0];
}
