#include "platform/shared_memory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void CloseKeepingErrno(int fd)
{
    const int saved = errno;
    close(fd);
    errno = saved;
}

}  // namespace

void RemoveSharedObject(const std::string& name) { shm_unlink(name.c_str()); }

int CSharedMapping::Create(const std::string& name, std::size_t size)
{
    Close();
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, SharedObjectMode);
    if (fd >= 0) {
        // The creator sets the mode itself, so the umask cannot take the group's write access.
        fchmod(fd, SharedObjectMode);
    } else if (errno == EEXIST) {
        fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    }
    if (fd < 0) return 0;
    struct stat info;
    if (fstat(fd, &info) != 0 ||
        (info.st_size < static_cast<off_t>(size) && ftruncate(fd, static_cast<off_t>(size)) != 0)) {
        CloseKeepingErrno(fd);
        return 0;
    }
    handle_ = fd;
    size_ = size;
    return 1;
}

int CSharedMapping::MapReadWrite()
{
    if (view_) return 1;
    if (handle_ == NoHandle) return 0;
    void* view = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, int(handle_), 0);
    if (view == MAP_FAILED) {
        CloseKeepingErrno(int(handle_));
        handle_ = NoHandle;
        return 0;
    }
    view_ = view;
    return 1;
}

int CSharedMapping::OpenReadOnly(const std::string& name, std::size_t size)
{
    Close();
    const int fd = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return 0;
    struct stat info;
    if (fstat(fd, &info) != 0) {
        CloseKeepingErrno(fd);
        return 0;
    }
    // A station that has just created the object may not have sized it yet.
    if (info.st_size < static_cast<off_t>(size)) {
        close(fd);
        errno = ENOENT;
        return 0;
    }
    void* view = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        CloseKeepingErrno(fd);
        return 0;
    }
    handle_ = fd;
    view_ = view;
    size_ = size;
    return 1;
}

void CSharedMapping::Close()
{
    if (view_) munmap(view_, size_);
    if (handle_ != NoHandle) close(int(handle_));
    view_ = nullptr;
    handle_ = NoHandle;
    size_ = 0;
}
