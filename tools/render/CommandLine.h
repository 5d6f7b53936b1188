// The renderer's command line:
//   zalvo-render [options] INPUT OUTPUT
//   zalvo-render [options] --output-dir DIR INPUT...
//   zalvo-render [options] --info | --response FILE.png | --save-preset FILE.fxp
#pragma once

#include <string>
#include <vector>

#include "RenderJob.h"

constexpr double kDefaultResponseRate = 48000;

struct CommandLine {
    RenderOptions render;
    std::string pluginPath;  // empty: Zalvo64.so beside the program
    std::string presetPath;
    std::string savePresetPath;
    std::string outputDir;
    std::string responsePath;
    double responseRate = kDefaultResponseRate;
    int jobs = 0;  // 0: one per processor
    bool info = false;
    bool help = false;
    bool quiet = false;
    std::vector<std::string> files;
};

// Parses argv; false with one sentence in error.
bool parseCommandLine(int argc, char** argv, CommandLine& command, std::string& error);

extern const char* const kUsage;
