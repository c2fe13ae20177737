#include "platform/folder_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long a refused process waits for a holder that has just locked to
// write its id: a few microseconds in practice, half a second at most.
constexpr int HolderReadAttempts = 50;
constexpr uint32_t HolderReadPauseMs = 10;

// The id in the lock file, 0 when it holds none.
pid_t ReadPid(int fd)
{
    char text[32];
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    text[n] = '\0';
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\n' || value <= 0) return 0;
    return pid_t(value);
}

bool ProcessExists(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

pid_t ReadHolder(int fd, IClock& clock)
{
    pid_t pid = 0;
    for (int attempt = 0; attempt < HolderReadAttempts; ++attempt) {
        pid = ReadPid(fd);
        // An id of a process that is gone is the previous holder's, not yet replaced.
        if (pid != 0 && ProcessExists(pid)) return pid;
        clock.SleepMillis(HolderReadPauseMs);
    }
    return pid;
}

// What is wrong with the lock file at path, whose open or lock failed with
// error, and how to mend it.
std::string ProblemOf(const std::string& path, int error)
{
    struct stat info {};
    const bool exists = lstat(path.c_str(), &info) == 0;
    const std::string remove = "remove it (rm '" + path + "')";
    if (exists && S_ISLNK(info.st_mode)) return path + " is a symbolic link, which is not followed; " + remove;
    if (exists && S_ISDIR(info.st_mode))
        return path + " is a directory, not a lock file; remove it (rm -r '" + path + "')";
    if (exists && !S_ISREG(info.st_mode)) return path + " is not a regular file; " + remove;
    std::string problem = path + " cannot be used: " + std::strerror(error);
    if (exists && (error == EACCES || error == EPERM)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
        problem += " (it belongs to user " + std::to_string(info.st_uid) + ", mode " + mode +
                   "); make it this user's (chown) or " + remove;
        return problem;
    }
    return problem + "; " + remove;
}

// No process can work in a folder that is missing or cannot be written: the
// loader then reports that itself.
bool FolderUnwritable(const std::string& folder, int error)
{
    return error == ENOENT || error == ENOTDIR || error == EROFS || access(folder.c_str(), W_OK) != 0;
}

}  // namespace

std::string CFolderLock::LockFilePath(const std::string& folder) { return folder + "/" + FolderLockFileName; }

FolderLockOutcome CFolderLock::Lock(const std::string& folder, IClock& clock)
{
    Release();
    holderPid_ = 0;
    error_ = 0;
    problem_.clear();
    const std::string path = LockFilePath(folder);
    auto unavailable = [&](int error) {
        error_ = error;
        if (FolderUnwritable(folder, error)) return FolderLockOutcome::Unwritable;
        problem_ = ProblemOf(path, error);
        return FolderLockOutcome::Unavailable;
    };
    // O_NONBLOCK: a FIFO planted under the name must not hold the open.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) return unavailable(errno);
    struct stat info {};
    const int statFailure = fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EINVAL;
    if (statFailure) {
        close(fd);
        return unavailable(statFailure);
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int failure = errno;
        if (failure == EWOULDBLOCK) holderPid_ = ReadHolder(fd, clock);
        close(fd);
        if (failure == EWOULDBLOCK) return FolderLockOutcome::Held;
        return unavailable(failure);
    }
    // Our id replaces the previous holder's. Should the write fail, the lock
    // still holds; a refused process then only cannot name us.
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%ld\n", long(getpid()));
    if (ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = pwrite(fd, text, size_t(length), 0);
    }
    fd_ = fd;
    return FolderLockOutcome::Taken;
}

void CFolderLock::Release()
{
    if (fd_ < 0) return;
    // Emptied first: a process refused by the next holder before that one has
    // written its id must not read ours.
    [[maybe_unused]] const int emptied = ftruncate(fd_, 0);
    close(fd_);
    fd_ = -1;
}
