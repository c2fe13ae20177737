#include "platform/folder_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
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

}  // namespace

std::string CFolderLock::LockFilePath(const std::string& folder) { return folder + "/" + FolderLockFileName; }

FolderLockOutcome CFolderLock::Lock(const std::string& folder, IClock& clock)
{
    Release();
    holderPid_ = 0;
    error_ = 0;
    const int fd = open(LockFilePath(folder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        error_ = errno;
        return FolderLockOutcome::Unavailable;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int failure = errno;
        if (failure == EWOULDBLOCK) holderPid_ = ReadHolder(fd, clock);
        close(fd);
        if (failure == EWOULDBLOCK) return FolderLockOutcome::Held;
        error_ = failure;
        return FolderLockOutcome::Unavailable;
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
