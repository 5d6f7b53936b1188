// An output file that appears under its name only when complete: it is written as a
// temporary file beside its destination and renamed into place, and removed on failure
// or when the program is interrupted (SIGINT, SIGTERM).
#pragma once

#include <string>

class SafeOutput {
public:
    // Checks the destination (not the input file itself, replaced only with force) and
    // creates the temporary file; on failure ok() is false and error holds one sentence.
    SafeOutput(const std::string& destination, const std::string& inputPath, bool force);
    ~SafeOutput();  // removes the temporary file unless committed
    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;

    bool ok() const { return fd >= 0 || committed; }
    const std::string& error() const { return failure; }
    // Open descriptor of the temporary file; whoever writes it may close it.
    int descriptor() const { return fd; }
    const std::string& temporaryPath() const { return tempPath; }
    // Renames the finished file into place; false with error() on failure.
    bool commit();

    // Removes the temporary files of every live SafeOutput when the process is told to stop.
    static void installSignalCleanup();

private:
    std::string destinationPath;
    std::string tempPath;
    std::string failure;
    int fd = -1;
    int slot = -1;
    bool force;
    bool committed = false;
};

// Writes bytes as a whole file through SafeOutput; false with one sentence in error.
bool writeWholeFile(const std::string& destination, const void* data, size_t size, bool force,
                    std::string& error);
