#include "app/history/history_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr mode_t DatabaseMode = 0600;
// Another process moving the same file aside holds the lock for a rename or two.
constexpr auto SetAsideLockWait = std::chrono::seconds(2);

std::string ModeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

// Checks one of the files (missing is fine for -wal and -shm). Written,
// Refused or Retry as PrepareHistoryFiles says.
HistoryWrite CheckFile(const std::string& file, bool forWriting, bool mustExist, struct stat& info, std::string& error)
{
    if (lstat(file.c_str(), &info) != 0) {
        if (errno == ENOENT && !mustExist) return HistoryWrite::Written;
        error = file + ": " + std::strerror(errno);
        return HistoryWrite::Retry;
    }
    if (!S_ISREG(info.st_mode)) {
        error = file + " is not a regular file" + (S_ISLNK(info.st_mode) ? " (a symbolic link)" : "");
        return HistoryWrite::Refused;
    }
    const uid_t self = geteuid();
    if (info.st_uid != self && info.st_uid != 0) {
        error = file + " belongs to user " + std::to_string(info.st_uid) + ", not to this user (" +
                std::to_string(self) + ") or root; move it away if it is not the line's";
        return HistoryWrite::Refused;
    }
    if ((info.st_mode & 077) == 0) return HistoryWrite::Written;
    if (forWriting && info.st_uid == self) {
        // Made by an older version, or under a loose umask: this user's own file, closed to the others.
        if (chmod(file.c_str(), info.st_mode & DatabaseMode) == 0) return HistoryWrite::Written;
        error = file + ": cannot make it 0600: " + std::strerror(errno);
        return HistoryWrite::Retry;
    }
    if ((info.st_mode & 022) == 0) return HistoryWrite::Written;  // others may read it; a reader reads it
    error = file + " may be written by other users (mode " + ModeText(info.st_mode) + ")";
    return HistoryWrite::Refused;
}

// Moves from to to unless to exists. 0 moved; else errno.
int MoveWithoutReplacing(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a new name that cannot replace, then the old name gone.
    if (link(from.c_str(), to.c_str()) != 0) return errno;
    return unlink(from.c_str()) == 0 ? 0 : errno;
}

}  // namespace

HistoryWrite PrepareHistoryFiles(const std::string& path, bool forWriting, HistoryFileId& id, std::string& error)
{
    if (forWriting) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, DatabaseMode);
        if (fd >= 0) {
            fchmod(fd, DatabaseMode);  // whatever the umask
            close(fd);
        } else if (errno != EEXIST) {
            error = path + ": " + std::strerror(errno);
            return HistoryWrite::Retry;
        }
    }
    struct stat info {};
    HistoryWrite status = CheckFile(path, forWriting, true, info, error);
    if (status != HistoryWrite::Written) return status;
    id.device = uint64_t(info.st_dev);
    id.inode = uint64_t(info.st_ino);
    for (const char* suffix : {"-wal", "-shm"}) {
        struct stat part {};
        status = CheckFile(path + suffix, forWriting, false, part, error);
        if (status != HistoryWrite::Written) return status;
    }
    return HistoryWrite::Written;
}

int SetAsideHistoryFile(const std::string& path, const HistoryFileId& damaged, const std::string& stamp,
                        std::string& aside, std::string& error)
{
    error.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return 0;  // moved already
        error = path + ": " + std::strerror(errno);
        return 0;
    }
    const auto giveUp = std::chrono::steady_clock::now() + SetAsideLockWait;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= giveUp) {
            error = path + " is being set aside by another process";
            close(fd);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Under the lock: the file still under the name, and the one found damaged.
    struct stat held {};
    struct stat named {};
    const bool same = fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                      held.st_ino == named.st_ino && uint64_t(held.st_ino) == damaged.inode &&
                      uint64_t(held.st_dev) == damaged.device;
    int moved = 0;
    if (same) {
        for (int n = 1; n < 1000 && !moved && error.empty(); ++n) {
            const std::string name = path + ".torn-" + stamp + (n == 1 ? "" : "-" + std::to_string(n));
            struct stat taken {};
            if (lstat(name.c_str(), &taken) == 0 || lstat((name + "-wal").c_str(), &taken) == 0 ||
                lstat((name + "-shm").c_str(), &taken) == 0)
                continue;
            // Its -wal first: a new database made under the name must never find the old one's.
            for (const char* suffix : {"-wal", "-shm"}) {
                const int failed = MoveWithoutReplacing(path + suffix, name + suffix);
                if (failed != 0 && failed != ENOENT)
                    error = "cannot move " + path + suffix + " to " + name + suffix + ": " + std::strerror(failed);
            }
            if (!error.empty()) break;
            const int failed = MoveWithoutReplacing(path, name);
            if (failed != 0) {
                error = "cannot move " + path + " to " + name + ": " + std::strerror(failed);
                break;
            }
            aside = name;
            moved = 1;
        }
    }
    close(fd);  // and with it the lock
    return moved;
}
