/*
 * Opens a file for writing that only its owner may access, and returns a C runtime descriptor for
 * it. A new file gets the owner-only access list as it is created; an existing one is opened
 * without change, checked through its handle, given the same list and then emptied. The security
 * descriptor is needed on both ways and is freed on each exit after its creation. Failures end in
 * Refuse, which closes the handle if there is one.
 */
#include <windows.h>

#include <aclapi.h>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include "platform/private_file.h"
#include "platform/wide_text_win32.h"

namespace {

// Protected, full access for the file's owner alone: the Windows form of 0600.
constexpr const wchar_t* OwnerOnly = L"D:P(A;;FA;;;OW)";

int Refuse(const std::string& path, const std::string& reason, std::string& error, HANDLE file = INVALID_HANDLE_VALUE)
{
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    error = path + ": " + reason;
    return -1;
}

std::string SystemText(DWORD code)
{
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores the address of its own buffer here,
    // hence the cast of &text below. It stays null on failure, and code 5 then gives "error 5".
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = text ? text : "error " + std::to_string(code);
    if (text) LocalFree(text);
    // System texts end in a full stop and a line break: "Access is denied.\r\n" becomes "Access is
    // denied", fit for the end of a message.
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.'))
        result.pop_back();
    return result;
}

}  // namespace

int CreatePrivateFile(const std::string& path, std::string& error)
{
    if (path.empty()) return Refuse("\"\"", "no file name", error);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(OwnerOnly, SDDL_REVISION_1, &descriptor, nullptr))
        return Refuse(path, SystemText(GetLastError()), error);
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    const std::wstring wide = WidePathOf(path);
    // CREATE_NEW fails on an existing name, so a success here means a new file that had the
    // owner-only list from the start.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &security, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // Read at once, since later system calls may replace the last error.
    DWORD failure = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (file == INVALID_HANDLE_VALUE && failure == ERROR_FILE_EXISTS) {
        // An existing name: only a regular file is reused, and never through a link.
        file = CreateFileW(wide.c_str(), GENERIC_WRITE | WRITE_DAC, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        failure = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (file != INVALID_HANDLE_VALUE) {
            // The second open ignores the access list in security, as the file exists already. It
            // asks for WRITE_DAC so that the list can be set on the handle after these checks.
            BY_HANDLE_FILE_INFORMATION info{};
            if (!GetFileInformationByHandle(file, &info))
                failure = GetLastError();
            else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                LocalFree(descriptor);
                return Refuse(path, "is a symbolic link (not followed)", error, file);
            } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                LocalFree(descriptor);
                return Refuse(path, "is not a regular file", error, file);
            } else if (info.nNumberOfLinks > 1) {
                // Emptying it would empty the other file the name is linked to.
                LocalFree(descriptor);
                return Refuse(
                    path,
                    "has " + std::to_string(info.nNumberOfLinks) + " names (a hard link to another file); remove it",
                    error, file);
            }
            BOOL present = FALSE, defaulted = FALSE;
            PACL acl = nullptr;
            // acl points into descriptor, which must therefore not be freed before SetSecurityInfo
            // has used it.
            GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted);
            // The protected flag keeps entries inherited from the folder out of the new list.
            // Skipped when the file's details could not be read.
            if (!failure &&
                SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, acl, nullptr) != ERROR_SUCCESS) {
                LocalFree(descriptor);
                return Refuse(path, "belongs to another user", error, file);
            }
            // The pointer of a newly opened file is at 0, so this empties it, and only once access
            // has been narrowed.
            if (!failure && !SetEndOfFile(file)) failure = GetLastError();
        }
    }
    LocalFree(descriptor);
    if (failure) {
        // Opening a directory this way ends in access denied, so the attributes are asked for a
        // clearer reason. The comparison with INVALID_FILE_ATTRIBUTES is needed because that value
        // has the directory bit set too.
        if (failure == ERROR_ACCESS_DENIED && (GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_DIRECTORY) &&
            GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
            return Refuse(path, "is not a regular file", error, file);
        return Refuse(path, SystemText(failure), error, file);
    }
    // On success the descriptor owns the handle, and closing it closes both. On failure the handle
    // is still ours, so Refuse closes it.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) return Refuse(path, std::strerror(errno), error, file);
    return fd;
}
