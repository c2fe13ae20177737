#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/folder_lock_system.h"

namespace folder_lock_system {

intptr_t Open(const std::string& path, int& error)
{
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) error = errno;
    return fd < 0 ? NoLockFile : fd;
}

TryResult TryLock(intptr_t file, int& error)
{
    if (flock(int(file), LOCK_EX | LOCK_NB) == 0) return TryResult::Locked;
    error = errno;
    return error == EWOULDBLOCK ? TryResult::HeldByAnother : TryResult::Failed;
}

int ReadPid(intptr_t file)
{
    char text[32];
    const ssize_t n = pread(int(file), text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    text[n] = '\0';
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\n' || value <= 0) return 0;
    return int(value);
}

void WritePid(intptr_t file, int pid)
{
    if (ftruncate(int(file), 0) != 0 || pid == 0) return;
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%ld\n", long(pid));
    [[maybe_unused]] const ssize_t written = pwrite(int(file), text, size_t(length), 0);
}

bool ProcessExists(int pid) { return kill(pid_t(pid), 0) == 0 || errno == EPERM; }

void Close(intptr_t file) { close(int(file)); }

}  // namespace folder_lock_system
