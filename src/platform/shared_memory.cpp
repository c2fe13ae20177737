#include "platform/shared_memory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int CreateSharedObject(const std::string& name, std::size_t size)
{
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, SharedObjectMode);
    if (fd >= 0) {
        // The creator sets the mode itself, so the umask cannot take the group's write access.
        fchmod(fd, SharedObjectMode);
    } else if (errno == EEXIST) {
        fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    }
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 ||
        (info.st_size < static_cast<off_t>(size) && ftruncate(fd, static_cast<off_t>(size)) != 0)) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

int OpenSharedObjectReadOnly(const std::string& name, std::size_t size)
{
    const int fd = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    // A station that has just created the object may not have sized it yet.
    if (info.st_size < static_cast<off_t>(size)) {
        close(fd);
        errno = ENOENT;
        return -1;
    }
    return fd;
}
