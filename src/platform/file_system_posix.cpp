#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_system.h"

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

int MoveIntoPlace(const std::string& from, const std::string& to)
{
    // rename replaces the target in one step, but only within one file system; across two it fails
    // with EXDEV.
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Never writable by others, whatever the umask: a folder others may write is
// one they could swap the work files in.
int MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0775) == 0 ? 0 : errno; }

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Creating a file in a folder takes search permission as well as write permission, hence X_OK.
int CheckFolderWritable(const std::string& folder) { return access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno; }

std::string OtherOwnerOf(const std::string& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || info.st_uid == geteuid()) return std::string();
    return "user " + std::to_string(info.st_uid);
}

std::string FolderOpenToOthers(const std::string& folder)
{
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) return std::string();
    if (info.st_uid != geteuid() && info.st_uid != 0)
        return "belongs to user " + std::to_string(info.st_uid) +
               ", not to this user or root: make it this user's (chown " + std::to_string(geteuid()) + " '" + folder +
               "') or remove it";
    if ((info.st_mode & S_IWOTH) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
        return std::string("can be written by other users (mode ") + mode + "): chmod o-w '" + folder + "'";
    }
    return std::string();
}

int ListFolder(const std::string& folder, std::vector<std::string>& names)
{
    names.clear();
    DIR* dir = opendir(folder.c_str());
    if (!dir) return errno;
    while (const dirent* entry = readdir(dir)) {
        // Copied, because the entry may be overwritten by the next readdir.
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return 0;
}

long long RegularFileSize(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<long long>(info.st_size) : -1;
}

long long StreamSize(std::FILE* file)
{
    struct stat info {};
    // Bytes still in the stdio buffer are not counted; the size is the one the kernel knows.
    return fstat(fileno(file), &info) == 0 && !S_ISDIR(info.st_mode) ? static_cast<long long>(info.st_size) : -1;
}

bool ReadableByOthers(const std::string& path)
{
    struct stat info {};
    // Either bit is enough: 0640 and 0604 give true, 0600 gives false.
    return stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

bool StreamIsFolder(std::FILE* file)
{
    struct stat info {};
    return fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode);
}

// The order matters: fsync reaches only what the kernel already has, so stdio's buffer must be
// handed over first.
bool SyncToDisk(std::FILE* file) { return std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0; }

int WriteAll(int fd, const void* bytes, std::size_t count)
{
    const char* at = static_cast<const char*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, at + done, count - done);
        // Interrupted before any byte was taken: try again from the same place.
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 makes no progress and would repeat forever, so it ends as EIO.
        if (n <= 0) return n < 0 ? errno : EIO;
        done += std::size_t(n);
    }
    return 0;
}

void CloseDescriptor(int fd) { ::close(fd); }

std::tm LocalTimeOf(std::time_t moment)
{
    std::tm local{};
    localtime_r(&moment, &local);
    return local;
}

std::tm UtcTimeOf(std::time_t moment)
{
    std::tm utc{};
    gmtime_r(&moment, &utc);
    return utc;
}

// timegm may normalise the fields it is given; utc is a copy, so the caller's value stays as it
// was.
std::time_t MomentOfUtc(std::tm utc) { return timegm(&utc); }

// Daylight saving at that moment is included: two hours ahead of UTC gives 7200.
long UtcOffsetSeconds(std::time_t moment) { return LocalTimeOf(moment).tm_gmtoff; }

std::string CurrentFolder()
{
    char folder[256];
    return getcwd(folder, sizeof folder) ? std::string(folder) : std::string();
}
