// Preset files as hosts exchange them: a program (.fxp) or a bank (.fxb) holding the
// effect's opaque state chunk. Every field is big-endian; a file is checked against its
// real length before any of its counts is trusted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AEffect.h"

struct Preset {
    bool isProgram = true;      // .fxp; a bank restores through the bank request
    std::string programName;    // programs only
    std::vector<unsigned char> chunk;
};

// What the reader demands of a file: the effect it must belong to and the chunk size it
// takes.
struct PresetTarget {
    VstInt32 uniqueId;
    VstInt32 paramCount;
    VstInt32 chunkSize;
};

// Reads path; on failure gives false and one sentence in error naming the file.
bool readPreset(const std::string& path, const PresetTarget& target, Preset& preset,
                std::string& error);

// The bytes of a program file for this effect, its chunk and program name.
std::vector<unsigned char> programFileBytes(VstInt32 uniqueId, VstInt32 version,
                                            VstInt32 paramCount, const std::string& name,
                                            const std::vector<unsigned char>& chunk);

// 'zlvo' -> "zlvo"; unprintable bytes as '?'.
std::string fourCharText(VstInt32 code);
