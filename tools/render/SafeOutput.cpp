#include "SafeOutput.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "FileKind.h"

namespace {

// The signals that mean "stop now"; each removes the named temporary files first.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The signal handler may only read plain memory and call unlink, so live temporary paths
// sit in a fixed table. A path is written while its slot is unused and published by the
// flag; claiming and releasing are serialised by a mutex the handler never takes.
constexpr int kCleanupSlots = 256;
struct CleanupSlot {
    std::atomic<bool> used{false};
    char path[PATH_MAX];
};
CleanupSlot cleanupSlots[kCleanupSlots];
std::mutex slotMutex;
// Temporary names are made of the process and a count, never of the user's name, so any
// output name that fits the folder fits its temporary name too.
std::atomic<unsigned> temporaryCount{0};

int claimSlot(const std::string& path)
{
    std::lock_guard<std::mutex> lock(slotMutex);
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kCleanupSlots; ++i) {
        if (!cleanupSlots[i].used.load()) {
            std::memcpy(cleanupSlots[i].path, path.c_str(), path.size() + 1);
            cleanupSlots[i].used.store(true);
            return i;
        }
    }
    return -1;
}

void releaseSlot(int& slot)
{
    if (slot < 0)
        return;
    std::lock_guard<std::mutex> lock(slotMutex);
    cleanupSlots[slot].used.store(false);
    slot = -1;
}

// Holds off the stop signals on this thread while a temporary name is created and listed.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int s : kStopSignals)
            sigaddset(&held, s);
        pthread_sigmask(SIG_BLOCK, &held, &previous);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

private:
    sigset_t previous;
};

extern "C" void removeTemporariesAndExit(int signalNumber)
{
    for (auto& slot : cleanupSlots)
        if (slot.used.load())
            unlink(slot.path);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nextTemporaryName(const std::string& folder)
{
    return folder + "/.zalvo-" + std::to_string(getpid()) + "-" + std::to_string(temporaryCount++);
}

std::string systemError() { return std::strerror(errno); }

}  // namespace

void SafeOutput::installSignalCleanup()
{
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndExit;
    sigemptyset(&action.sa_mask);
    for (int s : kStopSignals)
        sigaction(s, &action, nullptr);
    // Past a file-size limit a write then fails with EFBIG and is reported like any other.
    signal(SIGXFSZ, SIG_IGN);
}

SafeOutput::SafeOutput(const std::string& destination, const std::string& inputPath, bool force)
    : destinationPath(destination), finalPath(destination), force(force)
{
    if (checkDestination(inputPath) && !createFile() && fd >= 0) {
        close(fd);
        fd = -1;
    }
}

bool SafeOutput::checkDestination(const std::string& inputPath)
{
    struct stat entry {};
    if (lstat(destinationPath.c_str(), &entry) != 0)
        return true;  // a new name
    struct stat target = entry;
    const bool link = S_ISLNK(entry.st_mode);
    if (link && stat(destinationPath.c_str(), &target) != 0) {
        failure = "The output " + destinationPath + " is a symbolic link to nothing that "
                  "exists; remove the link or give another name.";
        return false;
    }
    struct stat input {};
    if (!inputPath.empty() && stat(inputPath.c_str(), &input) == 0 &&
        input.st_dev == target.st_dev && input.st_ino == target.st_ino) {
        failure = "The output " + destinationPath + " is the input file itself; choose another output.";
        return false;
    }
    if (!S_ISREG(target.st_mode)) {
        failure = "The output " + destinationPath + " is " + fileKindOf(target.st_mode) +
                  (link ? " (through a symbolic link)" : "") +
                  ", and only a regular file is ever replaced; give a file name.";
        return false;
    }
    char resolved[PATH_MAX];
    if (link) {
        // The file is replaced where it lies, so the link keeps pointing at it.
        if (!realpath(destinationPath.c_str(), resolved)) {
            failure = "Cannot follow the symbolic link " + destinationPath + " (" + systemError() + ").";
            return false;
        }
        finalPath = resolved;
    }
    if (!force) {
        failure = "The output " + destinationPath + " exists already; add --force to replace it.";
        return false;
    }
    replacing = true;
    replacedDevice = target.st_dev;
    replacedInode = target.st_ino;
    replacedMode = target.st_mode & 07777;
    replacedOwner = target.st_uid;
    replacedGroup = target.st_gid;
    return true;
}

bool SafeOutput::createFile()
{
    const std::string folder = folderOf(finalPath);
    fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    unnamed = fd >= 0;
    if (!unnamed) {
        // An interrupt between creating and listing the file would leave it behind.
        SignalsHeld held;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            tempPath = nextTemporaryName(folder);
            fd = open(tempPath.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd >= 0)
            slot = claimSlot(tempPath);
        else
            tempPath.clear();
    }
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE)
            failure = "Cannot create the output " + destinationPath + ": too many files are open at "
                      "once; raise the limit (ulimit -n) or give fewer --jobs.";
        else if (errno == ENOSPC)
            failure = "Cannot create the output " + destinationPath + ": the disk is full; free some "
                      "space and run again.";
        else
            failure = "Cannot create the output " + destinationPath + " in the folder " + folder + " (" +
                      systemError() + "); check that the folder exists and is writable.";
        return false;
    }
    if (replacing) {
        // The owner first: changing it clears the set-user and set-group bits.
        if (geteuid() == 0 && fchown(fd, replacedOwner, replacedGroup) != 0) {
            failure = "Cannot give the new " + destinationPath + " the owner of the file it replaces (" +
                      systemError() + ").";
            return false;
        }
        if (fchmod(fd, replacedMode) != 0) {
            failure = "Cannot give the new " + destinationPath + " the permissions of the file it replaces (" +
                      systemError() + ").";
            return false;
        }
    }
    return true;
}

SafeOutput::~SafeOutput()
{
    if (fd >= 0)
        close(fd);
    if (!committed && !tempPath.empty())
        unlink(tempPath.c_str());
    releaseSlot(slot);
}

// What is at the final path now must still be what was checked: nothing, or (with force)
// the regular file found then or another regular file.
bool SafeOutput::stillReplaceable()
{
    struct stat now {};
    if (lstat(finalPath.c_str(), &now) != 0)
        return true;
    if (!S_ISREG(now.st_mode)) {
        failure = "The output " + destinationPath + " has become " + fileKindOf(now.st_mode) +
                  " while it was written, and only a regular file is ever replaced; nothing was written.";
        return false;
    }
    if (!force) {
        failure = "The output " + destinationPath + " exists already; add --force to replace it.";
        return false;
    }
    return true;
}

bool SafeOutput::linkUnnamedAs(const std::string& path)
{
    if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    // Without the privilege for an empty path, the descriptor's name in /proc serves.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool SafeOutput::putInPlace()
{
    if (unnamed && !force) {
        // Linking fails if another job or program has created the name meanwhile.
        if (linkUnnamedAs(finalPath))
            return true;
        if (errno == EEXIST)
            failure = "The output " + destinationPath + " exists already; add --force to replace it.";
        else
            failure = "Cannot put the finished file in place as " + destinationPath + " (" +
                      systemError() + ").";
        return false;
    }
    if (unnamed) {
        // A replacement is atomic only by rename, so the file gets a short-lived name first.
        {
            SignalsHeld held;
            const std::string folder = folderOf(finalPath);
            for (int attempt = 0; attempt < 100 && tempPath.empty(); ++attempt) {
                const std::string name = nextTemporaryName(folder);
                if (linkUnnamedAs(name)) {
                    tempPath = name;
                    slot = claimSlot(tempPath);
                } else if (errno != EEXIST) {
                    break;
                }
            }
        }
        if (tempPath.empty()) {
            failure = "Cannot put the finished file in place as " + destinationPath + " (" +
                      systemError() + ").";
            return false;
        }
    } else if (!force) {
        if (link(tempPath.c_str(), finalPath.c_str()) == 0) {
            unlink(tempPath.c_str());
            return true;
        }
        failure = errno == EEXIST
                      ? "The output " + destinationPath + " exists already; add --force to replace it."
                      : "Cannot put the finished file in place as " + destinationPath + " (" +
                            systemError() + ").";
        return false;
    }
    if (rename(tempPath.c_str(), finalPath.c_str()) != 0) {
        failure = "Cannot put the finished file in place as " + destinationPath + " (" +
                  systemError() + ").";
        return false;
    }
    return true;
}

bool SafeOutput::commit()
{
    if (fd < 0)
        return committed;
    if (fsync(fd) != 0) {
        failure = errno == ENOSPC ? "Cannot finish writing " + destinationPath + ": the disk is full; "
                                    "free some space and run again."
                                  : "Cannot finish writing " + destinationPath + " (" + systemError() + ").";
        return false;
    }
    if (!stillReplaceable() || !putInPlace())
        return false;
    committed = true;
    close(fd);
    fd = -1;
    releaseSlot(slot);
    return true;
}

bool writeWholeFile(const std::string& destination, const void* data, size_t size, bool force,
                    std::string& error)
{
    SafeOutput output(destination, "", force);
    if (!output.ok()) {
        error = output.error();
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(output.descriptor(), bytes + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = "Cannot write " + destination + " (" + systemError() + ").";
            return false;
        }
        written += static_cast<size_t>(n);
    }
    if (!output.commit()) {
        error = output.error();
        return false;
    }
    return true;
}
