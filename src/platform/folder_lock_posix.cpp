/*
 * Takes and describes the folder's lock file by means of flock on an ordinary descriptor. Open
 * vets the file before anything is changed in it, TryLock claims it, and WritePid and ReadPid then
 * share one text format at offset 0. Nothing is remembered here: the caller carries the descriptor
 * from Open through to Close, which also drops the lock. When a step fails, its errno goes to
 * FolderUnwritable and ProblemOf.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folder_lock_system.h"

namespace folder_lock_system {

intptr_t Open(const std::string& path, int& error)
{
    // O_NONBLOCK: a FIFO planted under the name must not hold the open.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) {
        error = errno;
        return NoLockFile;
    }
    // The descriptor is examined, not the path, so the file checked is the very one later locked,
    // even if the name is replaced meanwhile.
    struct stat info {};
    int statFailure = fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EINVAL;
    // The lock is emptied and rewritten: never another name of some other
    // file (a hard link), nor a file of another user than this one or root.
    if (!statFailure && info.st_nlink != 1) statFailure = EMLINK;
    if (!statFailure && info.st_uid != geteuid() && info.st_uid != 0) statFailure = EPERM;
    if (statFailure) {
        close(fd);
        error = statFailure;
        return NoLockFile;
    }
    return fd;
}

TryResult TryLock(intptr_t file, int& error)
{
    // flock belongs to this one open of the file, so a second open in the same process is refused
    // as well.
    if (flock(int(file), LOCK_EX | LOCK_NB) == 0) return TryResult::Locked;
    error = errno;
    return error == EWOULDBLOCK ? TryResult::HeldByAnother : TryResult::Failed;
}

int ReadPid(intptr_t file)
{
    char text[32];
    // Reads from offset 0 wherever the file position stands, and leaves one byte for the
    // terminator.
    const ssize_t n = pread(int(file), text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    text[n] = '\0';
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The line feed proves the id complete: "12" read from a half-written "1234\n" gives 0, not
    // the wrong process.
    if (end == text || *end != '\n' || value <= 0) return 0;
    return int(value);
}

void WritePid(intptr_t file, int pid)
{
    // Emptied first, or a shorter id would leave the tail of a longer one: "77\n" over "12345\n"
    // would give "77\n45\n".
    if (ftruncate(int(file), 0) != 0 || pid == 0) return;
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%ld\n", long(pid));
    [[maybe_unused]] const ssize_t written = pwrite(int(file), text, size_t(length), 0);
}

// Signal 0 delivers nothing and only tests the id. EPERM means that the process exists under
// another user.
bool ProcessExists(int pid) { return kill(pid_t(pid), 0) == 0 || errno == EPERM; }

void Close(intptr_t file) { close(int(file)); }

std::string ProblemOf(const std::string& path, int error)
{
    struct stat info {};
    // lstat looks at the link itself; stat would describe its target and the symbolic link case
    // would never be seen.
    const bool exists = lstat(path.c_str(), &info) == 0;
    const std::string remove = "remove it (rm '" + path + "')";
    if (exists && S_ISLNK(info.st_mode)) return path + " is a symbolic link, which is not followed; " + remove;
    if (exists && S_ISDIR(info.st_mode))
        return path + " is a directory, not a lock file; remove it (rm -r '" + path + "')";
    if (exists && !S_ISREG(info.st_mode)) return path + " is not a regular file; " + remove;
    if (exists && info.st_nlink > 1)
        return path + " has " + std::to_string(info.st_nlink) +
               " names (a hard link to another file, which a lock would empty); " + remove;
    std::string problem = path + " cannot be used: " + std::strerror(error);
    if (exists && (error == EACCES || error == EPERM)) {
        char mode[8];
        // Keeps the permission bits without the file type: 0100644 is shown as 0644.
        std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
        problem += " (it belongs to user " + std::to_string(info.st_uid) + ", mode " + mode +
                   "); make it this user's (chown) or " + remove;
        return problem;
    }
    return problem + "; " + remove;
}

bool FolderUnwritable(const std::string& folder, int error)
{
    // Open creates a missing file, so ENOENT points to the folder. Codes such as EACCES may
    // concern either the file or the folder, hence the question to access.
    return error == ENOENT || error == ENOTDIR || error == EROFS || access(folder.c_str(), W_OK) != 0;
}

}  // namespace folder_lock_system
