/*
 * Does its work through Win32 attributes and handles and gives the result to the caller as a C
 * stream. Opening asks twice: the attributes of the name rule out folders and devices beforehand,
 * and the type of the opened handle catches what the name did not show. Creation deletes the name,
 * then makes a new file and wraps its handle step by step.
 */
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>

#include "platform/file_system.h"
#include "platform/regular_file.h"
#include "platform/wide_text_win32.h"

std::FILE* OpenRegularFile(const std::string& path, std::string& reason)
{
    const DWORD attributes = GetFileAttributesW(WidePathOf(path).c_str());
    // Attributes that cannot be read are no failure yet: the open below decides, and its errno
    // supplies the reason.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        reason = "is a folder";
        return nullptr;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE)) {
        reason = "is not a regular file (a FIFO, a device or a socket)";
        return nullptr;
    }
    std::FILE* file = OpenFile(path, "rb");
    if (!file) {
        reason = std::strerror(errno);
        return nullptr;
    }
    // A name of the device namespace (CON, NUL, COM1) opens as a character device.
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != FILE_TYPE_DISK) {
        std::fclose(file);
        reason = "is not a regular file (a FIFO, a device or a socket)";
        return nullptr;
    }
    return file;
}

std::FILE* CreateFreshFile(const std::string& path)
{
    // Whatever is under the name (a link included) goes first and is never written through.
    const std::wstring wide = WidePathOf(path);
    // A missing name is the ordinary case. Any other failure to delete, such as a file held open
    // without delete sharing, ends here with nothing created.
    if (!DeleteFileW(wide.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        errno = ErrnoOf(GetLastError());
        return nullptr;
    }
    // CREATE_NEW fails if the name has appeared again since the delete. FILE_SHARE_READ lets
    // others read the file while it is being written, but not write or delete it.
    HANDLE file =
        CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = ErrnoOf(GetLastError());
        return nullptr;
    }
    // Ownership moves outwards: once this succeeds the descriptor owns the handle, and after
    // _fdopen the stream owns the descriptor. Each failure path therefore closes only the current
    // owner; closing the handle as well would close it twice.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "wb");
    if (!stream) _close(fd);
    return stream;
}

bool IsLinkToNothing(const std::string& path)
{
    std::string name = path;
    while (name.size() > 1 && EndsWithSeparator(name)) name.pop_back();
    const DWORD attributes = GetFileAttributesW(WidePathOf(name).c_str());
    // GetFileAttributesW describes the link itself, not its target, so a name without a reparse
    // point needs no attempt to open it.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    // A link whose target is gone cannot be opened through.
    HANDLE target = CreateFileW(WidePathOf(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // The open asked for no access rights, only whether the target is reachable.
    // FILE_FLAG_BACKUP_SEMANTICS lets folders open too, so a link to an existing folder does not
    // count as one to nothing.
    if (target == INVALID_HANDLE_VALUE) return true;
    CloseHandle(target);
    return false;
}

std::string NotARegularFile(const std::string& path)
{
    if (IsLinkToNothing(path)) return "it is a symbolic link to nothing";
    const DWORD attributes = GetFileAttributesW(WidePathOf(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return std::string("it cannot be read (") + std::strerror(ErrnoOf(GetLastError())) + ")";
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "it is a folder";
    if (attributes & FILE_ATTRIBUTE_DEVICE) return "it is not a regular file (a FIFO, a device or a socket)";
    return std::string();
}
