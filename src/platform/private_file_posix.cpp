/*
 * Opens a file for writing that only this user may read, and returns its descriptor. A new name is
 * created outright; an existing one is opened unchanged, checked through its descriptor, and only
 * then narrowed to 0600 and emptied. Failures go through Refuse, which closes what was opened and
 * fills in error.
 */
#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// The caller builds reason before the call, so its errno text is taken before close can change
// errno.
int Refuse(const std::string& path, const std::string& reason, std::string& error, int fd = -1)
{
    if (fd >= 0) ::close(fd);
    error = path + ": " + reason;
    return -1;
}

}  // namespace

int CreatePrivateFile(const std::string& path, std::string& error)
{
    if (path.empty()) return Refuse("\"\"", "no file name", error);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // O_EXCL guarantees that the file is new, so none of the checks below are needed.
    if (fd >= 0) return fd;
    if (errno != EEXIST) return Refuse(path, std::strerror(errno), error);

    // An existing name: only an own regular file is reused, and never through a link.
    fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP) return Refuse(path, "is a symbolic link (not followed)", error);
        return Refuse(path, std::strerror(errno), error);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) return Refuse(path, std::strerror(errno), error, fd);
    if (!S_ISREG(info.st_mode)) return Refuse(path, "is not a regular file", error, fd);
    if (info.st_uid != ::geteuid()) return Refuse(path, "belongs to another user", error, fd);
    // Emptying it would empty the other file the name is linked to.
    if (info.st_nlink != 1)
        return Refuse(path, "has " + std::to_string(info.st_nlink) + " names (a hard link to another file); remove it",
                      error, fd);
    // Emptied here and not by O_TRUNC at the open, which would destroy the content before the
    // checks.
    if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0) return Refuse(path, std::strerror(errno), error, fd);
    // O_NONBLOCK was only for the open, where a FIFO could have made it wait.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}
