#include "platform/shared_memory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns -1 so that a failing open function can clean up and return in one statement, with errno
// still naming the first failure.
int CloseKeepingErrno(int fd)
{
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
}

// Why an existing object must not be used, or empty when it may. A station
// may take an empty object (its creator is about to size it); a reader needs
// the whole of it.
std::string ProblemOf(const struct stat& info, std::size_t size, bool emptyWillDo)
{
    if (S_ISDIR(info.st_mode)) return "is a directory, not a shared-memory object";
    if (!S_ISREG(info.st_mode)) return "is not a shared-memory object";
    if (info.st_uid != geteuid() && info.st_uid != 0)
        return "belongs to user " + std::to_string(info.st_uid) + ", not to this user or root";
    if ((info.st_mode & 07777 & ~SharedObjectMode) != 0) {
        char mode[8];
        snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
        return std::string("is open to others (mode ") + mode + ", where the tool makes 0660)";
    }
    if (info.st_size == 0 && emptyWillDo) return std::string();
    if (info.st_size < static_cast<off_t>(size))
        return "is cut short (" + std::to_string(info.st_size) + " bytes, not " + std::to_string(size) + ")";
    if (info.st_size != static_cast<off_t>(size))
        return "is " + std::to_string(info.st_size) + " bytes, not " + std::to_string(size);
    return std::string();
}

// The object's memory taken now, so that a full /dev/shm is found here and
// not by a later store that would fail unseen (the object is sparse until
// written). A file system that cannot reserve says so, and the stores go on.
int ReserveBytes(int fd, std::size_t size)
{
    const int error = posix_fallocate(fd, 0, static_cast<off_t>(size));
    return error == EOPNOTSUPP || error == EINVAL ? 0 : error;
}

// When an open failed, what was planted under the name that no object can
// be opened there (shm_open says only EINVAL for a directory, ELOOP for a
// link); empty for other failures of the system.
std::string PlantedProblem(const std::string& name)
{
    struct stat info;
    if (name.find('/', 1) != std::string::npos || lstat(("/dev/shm" + name).c_str(), &info) != 0)
        return std::string();
    if (S_ISDIR(info.st_mode)) return "is a directory, not a shared-memory object";
    if (S_ISLNK(info.st_mode)) return "is a symbolic link, not a shared-memory object";
    return std::string();
}

std::string Refusal(const std::string& name, const std::string& problem)
{
    const bool directory = problem.rfind("is a directory", 0) == 0;
    return name + " " + problem + "; remove it (rm " + (directory ? "-r " : "") + "/dev/shm" + name +
           ") and start the station again";
}

}  // namespace

int CreateSharedObject(const std::string& name, std::size_t size, std::string& refusal)
{
    refusal.clear();
    // O_NONBLOCK: a FIFO planted under the name must not hold the open.
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NONBLOCK, SharedObjectMode);
    bool created = fd >= 0;
    if (created) {
        // The creator sets the mode itself, so the umask cannot take the group's write access.
        fchmod(fd, SharedObjectMode);
    } else if (errno == EEXIST) {
        fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK, 0);
    }
    if (fd < 0) {
        const int error = errno;
        const std::string problem = PlantedProblem(name);
        if (!problem.empty()) refusal = Refusal(name, problem);
        errno = problem.empty() ? error : EACCES;
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) return CloseKeepingErrno(fd);
    if (!created) {
        const std::string problem = ProblemOf(info, size, true);
        if (!problem.empty()) {
            close(fd);
            refusal = Refusal(name, problem);
            errno = EACCES;
            return -1;
        }
    }
    if (info.st_size < static_cast<off_t>(size) && ftruncate(fd, static_cast<off_t>(size)) != 0)
        return CloseKeepingErrno(fd);
    if (const int error = ReserveBytes(fd, size)) {
        close(fd);
        // Not left behind half made: readers then say the table is not there.
        if (created) shm_unlink(name.c_str());
        refusal = name + " cannot be given its " + std::to_string(size) + " bytes: " + std::strerror(error) +
                  (error == ENOSPC ? "; free space in /dev/shm (df /dev/shm) and start the station again" : "");
        errno = error;
        return -1;
    }
    return fd;
}

int OpenSharedObjectReadOnly(const std::string& name, std::size_t size, std::string& refusal)
{
    refusal.clear();
    const int fd = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) {
        const int error = errno;
        const std::string problem = PlantedProblem(name);
        if (!problem.empty()) refusal = Refusal(name, problem);
        errno = problem.empty() ? error : EACCES;
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) return CloseKeepingErrno(fd);
    // What the station would refuse to write into, a reader must not show:
    // an object someone else made can hold anything.
    const std::string problem = ProblemOf(info, size, false);
    if (!problem.empty()) {
        close(fd);
        refusal = Refusal(name, problem);
        errno = EACCES;
        return -1;
    }
    return fd;
}

void RemoveSharedObject(const std::string& name) { shm_unlink(name.c_str()); }

void CloseSharedObject(int fd)
{
    // A negative descriptor is ignored, so the result of a failed open may be passed in.
    if (fd >= 0) close(fd);
}

int StoreSharedBytes(int fd, std::size_t offset, const void* data, std::size_t size, std::size_t objectSize)
{
    struct stat info;
    if (fstat(fd, &info) != 0) return 0;
    if (info.st_size < static_cast<off_t>(objectSize)) {
        if (ftruncate(fd, static_cast<off_t>(objectSize)) != 0) return 0;
        if (const int error = ReserveBytes(fd, objectSize)) {
            errno = error;
            return 0;
        }
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        bytes += n;
        offset += std::size_t(n);
        size -= std::size_t(n);
    }
    return 1;
}

int LoadSharedBytes(int fd, std::size_t offset, void* data, std::size_t size)
{
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = pread(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 0;
        // pread gives 0 at the end of the object. Earlier rounds may already have filled part of
        // data, so its content counts only when the result is 1.
        if (n == 0) {
            errno = ENODATA;
            return 0;
        }
        bytes += n;
        offset += std::size_t(n);
        size -= std::size_t(n);
    }
    return 1;
}
