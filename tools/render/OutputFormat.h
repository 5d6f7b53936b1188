// Which file an output becomes: the container named by --format, else by the output name's
// extension, else the input's; the input's sample type where that container holds it,
// otherwise the closest one it does; RF64 for WAV data past 4 GiB, and a refusal for any
// other container that would pass its limit.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>

// What a --format text asks for.
struct FormatRequest {
    int container = -1;  // an index into the container table; -1 leaves it to the name or input
    int sampleType = 0;  // SF_FORMAT_PCM_16 ...; 0 chooses
};

// Parses "wav", "w64", "rf64", "aiff", "flac", "caf", "au", "ogg", "opus" or "mp3", the
// uncoded ones optionally followed by ":pcm16", ":pcm24", ":pcm32", ":float" or ":double";
// false with one sentence in error otherwise.
bool parseFormat(const std::string& text, FormatRequest& request, std::string& error);

// What is known of the output when its format is chosen.
struct FormatQuestion {
    int inputFormat = 0;
    FormatRequest request;
    std::string outputName;  // its extension may name a container
    int64_t frames = -1;     // -1 when the input's length is not known (a pipe)
    int sampleRate = 0;
    bool streamed = false;   // the output is a pipe, so the header cannot be rewritten
};

struct OutputPlan {
    int format = 0;
    // WAV of unknown length starts as RF64 and becomes plain WAV if it stays small.
    bool autoDowngrade = false;
    // Bytes of samples the container can hold; 0 for no limit the render could reach.
    uint64_t dataLimit = 0;
    std::string containerName;  // for sentences: "AIFF", "WAV", ...
    std::string limitAdvice;    // what to do should the limit be reached
};

// The output's full libsndfile format; false with one sentence in error.
bool chooseOutputFormat(const FormatQuestion& question, OutputPlan& plan, std::string& error);

// A batch output's name for the container --format asks for: the name with its extension,
// if it names a container, swapped for that container's ("take.wav" -> "take.flac"), else
// with the extension added; the name as it is without --format.
std::string nameInContainer(const std::string& name, const FormatRequest& request);

// Bytes of sample data a plain WAV or AIFF file can hold, with room for its header and
// metadata within its 32-bit sizes.
uint64_t plainContainerLimit();
