// An output file that appears under its name only when complete. On Linux it is written
// as an unnamed file in the destination's folder (O_TMPFILE) and linked into place when
// complete, so no interruption, not even SIGKILL, can leave a part of it behind; where the
// folder's file system cannot do that, a hidden temporary file of a fixed short name is used
// and removed on failure or by any signal that would end the program. A new file never
// replaces one that appeared meanwhile, on file systems without hard links (FAT) too.
//
// Only a regular file is ever replaced (with force), keeping its permission bits, and its
// owner and group when running as root. An output that is a symbolic link is followed: the
// file it points to is replaced and the link stays.
#pragma once

#include <sys/types.h>

#include <string>

class SafeOutput {
public:
    // Checks the destination (a regular file or a new name, not the input file itself,
    // replaced only with force) and creates the file to write; on failure ok() is false and
    // error() holds one sentence.
    SafeOutput(const std::string& destination, const std::string& inputPath, bool force);
    ~SafeOutput();  // discards the file unless committed
    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;

    bool ok() const { return fd >= 0 || committed; }
    const std::string& error() const { return failure; }
    // Open descriptor of the file being written; whoever writes it may close it.
    int descriptor() const { return fd; }
    // Puts the finished file in place; false with error() on failure.
    bool commit();

    // The destination's checks alone, with nothing created: whether a file can be put there
    // (its name fits the folder, and what it would replace may be replaced); false with
    // one sentence in error.
    static bool check(const std::string& destination, bool force, std::string& error);

    // Removes the named temporary files of every live SafeOutput when a signal would end
    // the process, and turns a file-size limit into a failed write instead of a silent death.
    static void installSignalCleanup();

private:
    SafeOutput(const std::string& destination, bool force);  // checks only
    bool checkDestination(const std::string& inputPath);
    bool createFile();
    bool stillReplaceable();
    bool linkUnnamedAs(const std::string& path);
    bool putInPlace();
    bool placeWithoutReplacing();
    bool claimAndRename();
    bool failAsExisting();
    bool failToPlace();

    std::string destinationPath;  // as the user gave it
    std::string finalPath;        // where the file goes: the destination, links followed
    std::string tempPath;         // empty while the file has no name
    std::string failure;
    int fd = -1;
    int slot = -1;
    bool force;
    bool unnamed = false;
    bool committed = false;
    bool replacing = false;  // a regular file is there, with these properties
    dev_t replacedDevice = 0;
    ino_t replacedInode = 0;
    mode_t replacedMode = 0;
    uid_t replacedOwner = 0;
    gid_t replacedGroup = 0;
};

// Writes all of data to fd, going on after interruptions; false with errno set.
bool writeFully(int fd, const void* data, size_t size);

// Writes bytes as a whole file through SafeOutput; false with one sentence in error.
bool writeWholeFile(const std::string& destination, const void* data, size_t size, bool force,
                    std::string& error);
