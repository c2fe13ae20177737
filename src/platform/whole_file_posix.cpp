#include "platform/whole_file.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A name no record reader takes for a record: a dot-name without the suffix.
std::string TemporaryName(const std::string& path, unsigned attempt)
{
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name + "." + std::to_string(getpid()) + "." + std::to_string(counter++ + attempt) + ".tmp";
}

bool WriteAll(int fd, const std::string& content)
{
    const char* bytes = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t n = write(fd, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes += n;
        left -= std::size_t(n);
    }
    // On the disk before it has a name: a crash must not leave the name on an empty file.
    return fsync(fd) == 0;
}

WholeFileOutcome Fail(const std::string& temporary, WholeFileOutcome outcome)
{
    const int saved = errno;
    unlink(temporary.c_str());
    errno = saved;
    return outcome;
}

}  // namespace

WholeFileOutcome PublishWholeFile(const std::string& path, const std::string& content)
{
    std::string temporary;
    int fd = -1;
    for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = TemporaryName(path, attempt);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return WholeFileOutcome::OpenFailed;
    }
    if (fd < 0) return WholeFileOutcome::OpenFailed;
    const bool written = WriteAll(fd, content);
    const int writeError = errno;
    if (close(fd) != 0 || !written) {
        errno = written ? errno : writeError;
        return Fail(temporary, WholeFileOutcome::WriteFailed);
    }

    // link() never replaces: a record that another writer put there in the same
    // second stays. Where the file system has no hard links, the look below decides alone.
    if (link(temporary.c_str(), path.c_str()) == 0) {
        unlink(temporary.c_str());
        return WholeFileOutcome::Written;
    }
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) return Fail(temporary, WholeFileOutcome::SizeFailed);
    } else if (S_ISREG(info.st_mode)) {
        // A writer that fills the file in place (an older station) holds its
        // lock meanwhile: wait for it, then look at the size.
        const int existing = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (existing >= 0) {
            while (flock(existing, LOCK_EX) != 0 && errno == EINTR) {
            }
            const bool full = fstat(existing, &info) == 0 && info.st_size > 0;
            const bool replaced = !full && rename(temporary.c_str(), path.c_str()) == 0;
            close(existing);
            if (full) {
                unlink(temporary.c_str());
                return WholeFileOutcome::Kept;
            }
            if (replaced) return WholeFileOutcome::Written;
        }
    }
    // Nothing there, an empty file, or a link planted under the name: replaced.
    if (rename(temporary.c_str(), path.c_str()) != 0) return Fail(temporary, WholeFileOutcome::OpenFailed);
    return WholeFileOutcome::Written;
}
