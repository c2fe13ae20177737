/*
 * Takes and describes the folder's lock file with LockFileEx on a Windows handle, carried by the
 * caller as an intptr_t from Open to Close. Open vets the file first, since WritePid later empties
 * it. The lock and the id lie in different parts of the file, so that ReadPid works through a
 * handle that was refused the lock. Windows errors become errno values, from which
 * FolderUnwritable and ProblemOf draw their answers.
 */
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_system.h"
#include "platform/folder_lock_system.h"
#include "platform/process_identity.h"
#include "platform/wide_text_win32.h"

namespace folder_lock_system {

namespace {

HANDLE HandleOf(intptr_t file) { return reinterpret_cast<HANDLE>(file); }

// The lock covers one byte far past the id, so that a refused process can
// still read the id: a locked range cannot be read by another handle.
OVERLAPPED LockedRange()
{
    // The offset is 0x7FFFFFFF00000000. Windows lets a range beyond the end of the file be locked,
    // and the file does not grow by it.
    OVERLAPPED range{};
    range.Offset = 0;
    range.OffsetHigh = 0x7FFFFFFF;
    return range;
}

}  // namespace

// All sharing is allowed on purpose: otherwise a second process would already fail at the open,
// and could neither learn that the lock is held nor read the holder's id.
intptr_t Open(const std::string& path, int& error)
{
    // FILE_FLAG_OPEN_REPARSE_POINT: a symbolic link is opened as itself, never followed.
    HANDLE file = CreateFileW(WidePathOf(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = ErrnoOf(GetLastError());
        return NoLockFile;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // A file whose details cannot be read is refused like a link or a directory, with EINVAL.
    if (!GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        CloseHandle(file);
        error = EINVAL;
        return NoLockFile;
    }
    // The lock is emptied and rewritten: never another name of some other file.
    if (info.nNumberOfLinks > 1) {
        CloseHandle(file);
        error = EMLINK;
        return NoLockFile;
    }
    return reinterpret_cast<intptr_t>(file);
}

TryResult TryLock(intptr_t file, int& error)
{
    OVERLAPPED range = LockedRange();
    // The 1 and 0 are the low and high halves of the length: one byte. error stays untouched
    // unless the result is Failed.
    if (LockFileEx(HandleOf(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range))
        return TryResult::Locked;
    const DWORD failure = GetLastError();
    if (failure == ERROR_LOCK_VIOLATION || failure == ERROR_IO_PENDING) return TryResult::HeldByAnother;
    error = ErrnoOf(failure);
    return TryResult::Failed;
}

int ReadPid(intptr_t file)
{
    char text[32];
    // A zeroed OVERLAPPED makes the read start at offset 0, wherever the file pointer stands.
    OVERLAPPED at{};
    DWORD n = 0;
    if (!ReadFile(HandleOf(file), text, sizeof text - 1, &n, &at) || n == 0) return 0;
    text[n] = '\0';
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Without the closing line feed the id may be half written, so it counts as none.
    if (end == text || *end != '\n' || value <= 0) return 0;
    return int(value);
}

void WritePid(intptr_t file, int pid)
{
    LARGE_INTEGER start{};
    // SetEndOfFile cuts at the file pointer, so the pointer goes to the start first. It stays
    // there for the WriteFile below.
    if (!SetFilePointerEx(HandleOf(file), start, nullptr, FILE_BEGIN) || !SetEndOfFile(HandleOf(file)) || pid == 0)
        return;
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%ld\n", long(pid));
    DWORD written = 0;
    WriteFile(HandleOf(file), text, DWORD(length), &written, nullptr);
}

// Start time 0 skips the comparison of start times, so a reused pid counts as existing.
bool ProcessExists(int pid) { return !ProcessGone(pid, 0); }

void Close(intptr_t file) { CloseHandle(HandleOf(file)); }

std::string ProblemOf(const std::string& path, int error)
{
    const DWORD attributes = GetFileAttributesW(WidePathOf(path).c_str());
    const std::string remove = "remove it (del \"" + path + "\")";
    // Tested before the directory bit, because a link to a directory carries both and would be
    // reported as a plain directory.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return path + " is a symbolic link, which is not followed; " + remove;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return path + " is a directory, not a lock file; remove it (rmdir /s \"" + path + "\")";
    // The attributes do not tell the number of names; only the code set by Open does.
    if (error == EMLINK)
        return path + " has more than one name (a hard link to another file, which a lock would empty); " + remove;
    return path + " cannot be used: " + std::strerror(error) + "; " + remove;
}

bool FolderUnwritable(const std::string& folder, int error)
{
    // Any other error is settled by making a probe file: if that works, the fault lies with the
    // lock file and not the folder.
    return error == ENOENT || error == ENOTDIR || CheckFolderWritable(folder) != 0;
}

}  // namespace folder_lock_system
