// The files one command reads and writes, checked together before any of them is written:
// no output is a file the command reads (the same file under any name, standard input and
// output included), no two outputs are the same file, and each output that is written
// before the render can be put where it is named.
#pragma once

#include <string>
#include <vector>

struct CommandFile {
    std::string path;  // "-": standard input (read) or output (written)
    std::string role;  // for sentences: "the input file", "the preset to save", ...
    // Written: checked whole now (its name and what it would replace), not only when it
    // is written; a batch's outputs are each checked as their turn comes.
    bool checkedNow = true;
};

// False with one sentence in error naming the files.
bool checkCommandFiles(const std::vector<CommandFile>& reads, const std::vector<CommandFile>& writes,
                       bool force, std::string& error);
