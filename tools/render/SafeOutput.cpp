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

// Every signal whose default action ends the process, each of which removes the named
// temporary files first; the real-time signals join them as the handlers are installed.
// SIGPIPE and SIGXFSZ are ignored instead (a failed write is reported), and SIGKILL cannot
// be caught.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
                                  SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2,   SIGALRM, SIGTERM, SIGSTKFLT,
                                  SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL,   SIGPWR,  SIGSYS};
// The signals handled, set once before any thread starts.
sigset_t handledSignals;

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

// Holds off the handled signals on this thread while a temporary name is created and
// listed, or a claimed name is taken over.
class SignalsHeld {
public:
    SignalsHeld() { pthread_sigmask(SIG_BLOCK, &handledSignals, &previous); }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

private:
    sigset_t previous;
};

// Runs once (the handler resets itself), so the raised signal takes its default action as
// the handler returns.
extern "C" void removeTemporariesAndExit(int signalNumber)
{
    for (auto& slot : cleanupSlots)
        if (slot.used.load())
            unlink(slot.path);
    raise(signalNumber);
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameIn(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string nextTemporaryName(const std::string& folder)
{
    return folder + "/.zalvo-" + std::to_string(getpid()) + "-" + std::to_string(temporaryCount++);
}

std::string systemError() { return std::strerror(errno); }

}  // namespace

void SafeOutput::installSignalCleanup()
{
    // Only signals that would end the program now: one it was started with ignored (nohup)
    // stays ignored, and one already handled (a profiler's SIGPROF) stays with its handler.
    sigemptyset(&handledSignals);
    auto handled = [](int s) {
        struct sigaction inherited {};
        if (sigaction(s, nullptr, &inherited) == 0 && !(inherited.sa_flags & SA_SIGINFO) &&
            inherited.sa_handler == SIG_DFL)
            sigaddset(&handledSignals, s);
    };
    for (int s : kEndingSignals)
        handled(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        handled(s);
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndExit;
    action.sa_flags = SA_RESETHAND;
    action.sa_mask = handledSignals;  // one cleanup at a time
    for (int s = 1; s < NSIG; ++s)
        if (sigismember(&handledSignals, s) == 1)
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

SafeOutput::SafeOutput(const std::string& destination, bool force)
    : destinationPath(destination), finalPath(destination), force(force)
{
    checkDestination("");
}

bool SafeOutput::check(const std::string& destination, bool force, std::string& error)
{
    const SafeOutput probe(destination, force);
    error = probe.failure;
    return error.empty();
}

bool SafeOutput::checkDestination(const std::string& inputPath)
{
    // A name too long for its folder would otherwise fail only as the finished file is
    // put in place.
    const std::string name = nameIn(destinationPath);
    const long longest = pathconf(folderOf(destinationPath).c_str(), _PC_NAME_MAX);
    if (longest > 0 && name.size() > static_cast<size_t>(longest)) {
        failure = "The output name " + destinationPath + " is longer than the " + std::to_string(longest) +
                  " bytes a name may have in its folder; give a shorter name.";
        return false;
    }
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
    if (!force)
        return failAsExisting();
    // In a sticky folder (such as /tmp) only the file's owner, the folder's or root may
    // replace it.
    struct stat folder {};
    const uid_t user = geteuid();
    if (stat(folderOf(finalPath).c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) && user != 0 &&
        target.st_uid != user && folder.st_uid != user) {
        failure = "The output " + destinationPath + " belongs to another user, in a folder where only "
                  "a file's owner may replace it; give another name.";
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
        // The owner first: changing it clears the set-user and set-group bits. What the new
        // file has already is not set again, as a file system of fixed owners and
        // permissions (FAT) refuses to set anything.
        struct stat made {};
        const bool known = fstat(fd, &made) == 0;
        const bool sameOwner = known && made.st_uid == replacedOwner && made.st_gid == replacedGroup;
        if (geteuid() == 0 && !sameOwner && fchown(fd, replacedOwner, replacedGroup) != 0) {
            failure = "Cannot give the new " + destinationPath + " the owner of the file it replaces (" +
                      systemError() + ").";
            return false;
        }
        const bool sameMode = sameOwner && (made.st_mode & 07777) == replacedMode;
        if (!sameMode && fchmod(fd, replacedMode) != 0) {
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
    return force || failAsExisting();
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
        return errno == EEXIST ? failAsExisting() : failToPlace();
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
        if (tempPath.empty())
            return failToPlace();
    } else if (!force) {
        return placeWithoutReplacing();
    }
    return rename(tempPath.c_str(), finalPath.c_str()) == 0 || failToPlace();
}

bool SafeOutput::failAsExisting()
{
    failure = "The output " + destinationPath + " exists already; add --force to replace it.";
    return false;
}

bool SafeOutput::failToPlace()
{
    failure = "Cannot put the finished file in place as " + destinationPath + " (" + systemError() + ").";
    return false;
}

// The hidden file goes to a name nothing may hold yet: by a rename that never replaces,
// where the file system has one; else by a hard link, which fails on an existing name too;
// else (FAT has neither) by claiming the name.
bool SafeOutput::placeWithoutReplacing()
{
    if (renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, finalPath.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return failAsExisting();
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return failToPlace();
    if (link(tempPath.c_str(), finalPath.c_str()) == 0) {
        unlink(tempPath.c_str());
        return true;
    }
    if (errno == EEXIST)
        return failAsExisting();
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
        return failToPlace();
    return claimAndRename();
}

// Claims the name with an exclusive create, then renames the hidden file onto the claim once
// it is seen to be still ours.
bool SafeOutput::claimAndRename()
{
    // Held, so no signal comes between the claim and the rename: only SIGKILL could leave the
    // empty claim behind.
    SignalsHeld held;
    const int claim = open(finalPath.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (claim < 0)
        return errno == EEXIST ? failAsExisting() : failToPlace();
    struct stat claimed {}, now {};
    const bool ours = fstat(claim, &claimed) == 0 && lstat(finalPath.c_str(), &now) == 0 &&
                      claimed.st_dev == now.st_dev && claimed.st_ino == now.st_ino;
    close(claim);
    if (!ours)
        return failAsExisting();  // another program has taken the name meanwhile
    if (rename(tempPath.c_str(), finalPath.c_str()) == 0)
        return true;
    failToPlace();
    unlink(finalPath.c_str());
    return false;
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

bool writeFully(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, bytes + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = EIO;
        if (n <= 0)
            return false;
        written += static_cast<size_t>(n);
    }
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
    if (!writeFully(output.descriptor(), data, size)) {
        error = "Cannot write " + destination + " (" + systemError() + ").";
        return false;
    }
    if (!output.commit()) {
        error = output.error();
        return false;
    }
    return true;
}
