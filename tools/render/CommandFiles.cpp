/*
 * Compares the files a command reads and writes by what they are on disk, not by how their names
 * are spelled. The files read are first gathered in a map under device and inode; each output is
 * then looked up there, entered in a second map of outputs and, where asked, passed to SafeOutput.
 * The first conflict ends the check, so error holds one sentence.
 */
#include "CommandFiles.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "SafeOutput.h"
#include "SoundFile.h"

namespace {

// Only a regular file is ever read whole or replaced, so only regular files can be lost.
bool regularFileAt(const std::string& path, int standardFd, struct stat& found)
{
    // The standard stream has no path, so its open descriptor is asked: after "< a.wav" fstat
    // gives the identity of a.wav. stat follows symbolic links, so a link counts as its target.
    const int status = path == kStandardStream ? fstat(standardFd, &found) : stat(path.c_str(), &found);
    return status == 0 && S_ISREG(found.st_mode);
}

std::string identityKey(const struct stat& file)
{
    // An inode number is unique only within one file system, hence the device in front of it.
    return std::to_string(file.st_dev) + ":" + std::to_string(file.st_ino);
}

// What a written name will be: the file there now, or the new name in its folder resolved,
// so two spellings of one new name are seen to be one.
std::string destinationKey(const std::string& path)
{
    struct stat found {};
    if (regularFileAt(path, STDOUT_FILENO, found))
        return identityKey(found);
    if (path == kStandardStream)
        return "standard output";
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    char resolved[PATH_MAX];
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // realpath needs an existing path, so only the folder is resolved and the new name is added:
    // "out.wav" and "./out.wav" give one key. A folder that cannot be resolved keeps its spelling.
    return (realpath(folder.c_str(), resolved) ? std::string(resolved) : folder) + "/" + name;
}

std::string subject(const CommandFile& file)
{
    return file.path == kStandardStream ? "standard output (-)" : file.role + " " + file.path;
}

std::string capitalised(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

}  // namespace

bool checkCommandFiles(const std::vector<CommandFile>& reads, const std::vector<CommandFile>& writes,
                       bool force, std::string& error)
{
    std::map<std::string, const CommandFile*> readKeys;
    for (const CommandFile& read : reads) {
        struct stat found {};
        // Missing files and pipes are passed over without an error. For a file read twice, emplace
        // keeps the first entry, which the message then names.
        if (regularFileAt(read.path, STDIN_FILENO, found))
            readKeys.emplace(identityKey(found), &read);
    }
    std::map<std::string, const CommandFile*> written;
    for (const CommandFile& write : writes) {
        struct stat found {};
        if (regularFileAt(write.path, STDOUT_FILENO, found)) {
            const auto same = readKeys.find(identityKey(found));
            if (same != readKeys.end()) {
                const CommandFile& read = *same->second;
                const std::string readName = read.path == kStandardStream ? "standard input" : read.path;
                if (write.path == kStandardStream)
                    error = "Standard output (-) is " +
                            (read.path == kStandardStream ? "the same file as standard input"
                                                          : read.role + " " + read.path + " itself") +
                            "; send it elsewhere.";
                else
                    error = capitalised(subject(write)) + " is " + read.role + " itself" +
                            (read.path == write.path ? "" : " (" + readName + " under another name)") +
                            "; choose another name.";
                return false;
            }
        }
        // A key already present leaves the map unchanged, and earlier points to the first output
        // that claimed it.
        const auto [earlier, fresh] = written.emplace(destinationKey(write.path), &write);
        if (!fresh) {
            error = capitalised(subject(*earlier->second)) + " and " + subject(write) +
                    " are the same file; give them different names.";
            return false;
        }
        if (write.checkedNow && write.path != kStandardStream && !SafeOutput::check(write.path, force, error))
            return false;
    }
    return true;
}
