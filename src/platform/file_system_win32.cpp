/*
 * Serves the program's file, folder and time calls through Win32 and the Microsoft C runtime.
 * Paths go through WidePathOf on their way to Windows, and names that Windows hands back go
 * through Utf8Of. The steps that report a reason return 0 or an errno value, with Windows error
 * codes translated by ErrnoOf. No state is kept between calls.
 */
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>

#include "platform/file_system.h"
#include "platform/wide_text_win32.h"

namespace {

DWORD AttributesOf(const std::string& path) { return GetFileAttributesW(WidePathOf(path).c_str()); }

}  // namespace

std::FILE* OpenFile(const std::string& path, const char* mode)
{
    std::FILE* file = _wfopen(WidePathOf(path).c_str(), WideOf(mode).c_str());
    // A folder opened as a file fails here with a general access error, so the code is made
    // specific. The folder test runs only after a failure.
    if (!file && IsFolder(path)) errno = EISDIR;
    return file;
}

int MoveIntoPlace(const std::string& from, const std::string& to)
{
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of becoming a copy.
    // Write-through holds the return back until the move is on disk.
    return MoveFileExW(WidePathOf(from).c_str(), WidePathOf(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : ErrnoOf(GetLastError());
}

int MakeFolder(const std::string& path)
{
    return CreateDirectoryW(WidePathOf(path).c_str(), nullptr) ? 0 : ErrnoOf(GetLastError());
}

bool IsFolder(const std::string& path)
{
    const DWORD attributes = AttributesOf(path);
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too: without the first test a
    // missing path would pass for a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsRegularFile(const std::string& path)
{
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT));
}

std::string FolderOpenToOthers(const std::string&) { return std::string(); }

std::string OtherOwnerOf(const std::string&) { return std::string(); }

int CheckFolderWritable(const std::string& folder)
{
    // The attribute alone does not say it (ACLs, read-only media): make a file and drop it.
    if (!IsFolder(folder)) return ENOENT;
    const std::wstring probe = WidePathOf(JoinPath(folder, ".kestrune-write-probe"));
    // Delete-on-close makes CloseHandle below remove the probe, and the system does the same if
    // the process dies in between.
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ErrnoOf(GetLastError());
    CloseHandle(file);
    return 0;
}

int ListFolder(const std::string& folder, std::vector<std::string>& names)
{
    // Cleared before the search, so a failed call leaves no names of an earlier one.
    names.clear();
    WIN32_FIND_DATAW entry{};
    HANDLE search = FindFirstFileW(WidePathOf(JoinPath(folder, "*")).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD failure = GetLastError();
        return failure == ERROR_FILE_NOT_FOUND ? 0 : ErrnoOf(failure);  // an empty folder of a drive root
    }
    // FindFirstFileW has already filled entry with the first name, hence the test at the end of
    // the loop.
    do {
        const std::string name = Utf8Of(entry.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return 0;
}

long long RegularFileSize(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(WidePathOf(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return -1;
    // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. High 1
    // and low 5 give 4294967301.
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

long long StreamSize(std::FILE* file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    // Asks the open handle, not a path. Bytes still in the stream's own buffer are not counted.
    if (!GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return -1;
    return (static_cast<long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

// Who may read a file is its ACL's matter, not a mode: not told here.
bool ReadableByOthers(const std::string&) { return false; }

bool StreamIsFolder(std::FILE* file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    // A handle that cannot be queried counts as a folder.
    return !GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool SyncToDisk(std::FILE* file)
{
    // The order matters: fflush hands the stream's buffer to the system, and only then can
    // FlushFileBuffers carry those bytes to disk.
    if (std::fflush(file) != 0) return false;
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != 0;
}

int WriteAll(int fd, const void* bytes, std::size_t count)
{
    const char* at = static_cast<const char*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        // _write returns its count as an int, so a piece is held to 1 GiB: 2.5 GiB goes out as 1,
        // 1 and 0.5.
        const std::size_t piece = count - done > 0x40000000u ? 0x40000000u : count - done;
        const int n = _write(fd, at + done, unsigned(piece));
        // A write of zero bytes without an error would repeat forever; it ends as EIO.
        if (n <= 0) return n < 0 ? errno : EIO;
        done += std::size_t(n);
    }
    return 0;
}

void CloseDescriptor(int fd) { _close(fd); }

std::tm LocalTimeOf(std::time_t moment)
{
    std::tm local{};
    localtime_s(&local, &moment);
    return local;
}

std::tm UtcTimeOf(std::time_t moment)
{
    std::tm utc{};
    gmtime_s(&utc, &moment);
    return utc;
}

std::time_t MomentOfUtc(std::tm utc) { return _mkgmtime(&utc); }

long UtcOffsetSeconds(std::time_t moment)
{
    // The local time read as if it were UTC, less the moment itself.
    std::tm local = LocalTimeOf(moment);
    // At moment 0 in a zone one hour ahead the local fields read 01:00, which gives 3600: east of
    // UTC is positive.
    return long(_mkgmtime(&local) - moment);
}

std::string CurrentFolder()
{
    wchar_t folder[MAX_PATH + 1];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, folder);
    // When the buffer is too small, n is the size needed, above MAX_PATH, and the buffer holds no
    // usable path. That case and a failure (0) both give an empty string.
    return n > 0 && n <= MAX_PATH ? Utf8Of(std::wstring(folder, n)) : std::string();
}
