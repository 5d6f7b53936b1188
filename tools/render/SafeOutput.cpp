#include "SafeOutput.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

namespace {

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

void releaseSlot(int slot)
{
    if (slot < 0)
        return;
    std::lock_guard<std::mutex> lock(slotMutex);
    cleanupSlots[slot].used.store(false);
}

// Holds off SIGINT and SIGTERM on this thread while a temporary file is created and listed.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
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

std::string nameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void SafeOutput::installSignalCleanup()
{
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndExit;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

SafeOutput::SafeOutput(const std::string& destination, const std::string& inputPath, bool force)
    : destinationPath(destination), force(force)
{
    struct stat target {};
    if (stat(destination.c_str(), &target) == 0) {
        struct stat input {};
        if (!inputPath.empty() && stat(inputPath.c_str(), &input) == 0 &&
            input.st_dev == target.st_dev && input.st_ino == target.st_ino) {
            failure = "The output " + destination + " is the input file itself; choose another output.";
            return;
        }
        if (S_ISDIR(target.st_mode)) {
            failure = "The output " + destination + " is a folder; give a file name.";
            return;
        }
        if (!force) {
            failure = "The output " + destination + " exists already; add --force to replace it.";
            return;
        }
    }
    const std::string folder = folderOf(destination);
    std::string pattern = folder + "/." + nameOf(destination) + ".partial-XXXXXX";
    {
        // An interrupt between creating and listing the file would leave it behind.
        SignalsHeld held;
        fd = mkstemp(pattern.data());
        if (fd >= 0) {
            tempPath = pattern;
            slot = claimSlot(tempPath);
        }
    }
    if (fd < 0) {
        failure = "Cannot create a file in the folder " + folder + " (" + std::strerror(errno) +
                  "); check that it exists and is writable.";
        return;
    }
    // mkstemp makes the file private; the finished file gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

SafeOutput::~SafeOutput()
{
    if (fd >= 0)
        close(fd);
    if (!committed && !tempPath.empty())
        unlink(tempPath.c_str());
    releaseSlot(slot);
}

bool SafeOutput::commit()
{
    if (fd >= 0 && fsync(fd) != 0) {
        failure = "Cannot finish writing " + destinationPath + " (" + std::strerror(errno) + ").";
        return false;
    }
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
    if (!force) {
        // Another job or program may have created the name meanwhile; link fails then.
        if (link(tempPath.c_str(), destinationPath.c_str()) == 0) {
            unlink(tempPath.c_str());
            committed = true;
            return true;
        }
        if (errno == EEXIST) {
            failure = "The output " + destinationPath + " exists already; add --force to replace it.";
            return false;
        }
    }
    if (rename(tempPath.c_str(), destinationPath.c_str()) != 0) {
        failure = "Cannot move the finished file into place as " + destinationPath + " (" +
                  std::strerror(errno) + ").";
        return false;
    }
    committed = true;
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
            error = "Cannot write " + destination + " (" + std::strerror(errno) + ").";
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
