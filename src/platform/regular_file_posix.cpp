/*
 * Opens, creates and classifies files, so that the caller gets either a stream or the means to
 * tell why not. Opening checks the type on the descriptor, after the open, so the check and the
 * later reads concern the same file whatever happens to the name meanwhile. Creation removes the
 * name and then insists on a new file. The remaining functions look at names alone and hold
 * nothing open.
 */
#include "platform/regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::FILE* OpenRegularFile(const std::string& path, std::string& reason)
{
    // O_NONBLOCK: the open of a FIFO returns at once instead of waiting for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    // The error is kept in a variable because close may overwrite errno. It stays 0 when only the
    // type is wrong, and errno then becomes EINVAL.
    const int statError = fstat(fd, &info) != 0 ? errno : 0;
    if (statError || !S_ISREG(info.st_mode)) {
        reason = statError               ? std::strerror(statError)
                 : S_ISDIR(info.st_mode) ? "is a folder"
                                         : "is not a regular file (a FIFO, a device or a socket)";
        close(fd);
        errno = statError ? statError : EINVAL;
        return nullptr;
    }
    // The flag was needed for the open alone; it is cleared so that reads through the stream block
    // as usual.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        reason = std::strerror(errno);
        close(fd);
    }
    return file;
}

std::FILE* CreateFreshFile(const std::string& path)
{
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return nullptr;
    // O_EXCL: should another name appear between the two steps, nothing is opened through it.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        const int saved = errno;
        close(fd);
        errno = saved;
    }
    return file;
}

bool IsLinkToNothing(const std::string& path)
{
    // With a trailing slash lstat would follow the link, so "dir/" is cut to "dir" first; a lone
    // "/" stays.
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    struct stat info {};
    return lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && stat(name.c_str(), &info) != 0;
}

std::string NotARegularFile(const std::string& path)
{
    // Asked first, because stat follows the link and would report only a missing file.
    if (IsLinkToNothing(path)) return "it is a symbolic link to nothing";
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::string("it cannot be read (") + std::strerror(errno) + ")";
    if (S_ISDIR(info.st_mode)) return "it is a folder";
    if (S_ISREG(info.st_mode)) return std::string();
    return "it is not a regular file (a FIFO, a device or a socket)";
}
