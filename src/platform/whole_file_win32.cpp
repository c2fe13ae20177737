#include <windows.h>

#include <atomic>
#include <cerrno>

#include "platform/process_identity.h"
#include "platform/whole_file.h"
#include "platform/wide_text_win32.h"

namespace {

// A name no record reader takes for a record: a dot-name without the suffix.
std::wstring TemporaryName(const std::string& path)
{
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return WidePathOf(folder + "." + name + "." + std::to_string(CurrentProcessId()) + "." + std::to_string(counter++) +
                      ".tmp");
}

WholeFileOutcome Fail(const std::wstring& temporary, WholeFileOutcome outcome)
{
    errno = ErrnoOf(GetLastError());
    DeleteFileW(temporary.c_str());
    return outcome;
}

}  // namespace

WholeFileOutcome PublishWholeFile(const std::string& path, const std::string& content)
{
    const std::wstring temporary = TemporaryName(path);
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = ErrnoOf(GetLastError());
        return WholeFileOutcome::OpenFailed;
    }
    DWORD written = 0;
    // On the disk before it has a name: a crash must not leave the name on an empty file.
    const bool ok = WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr) &&
                    written == content.size() && FlushFileBuffers(file);
    CloseHandle(file);
    if (!ok) return Fail(temporary, WholeFileOutcome::WriteFailed);
    const std::wstring target = WidePathOf(path);
    // Without MOVEFILE_REPLACE_EXISTING a record that another writer put there
    // in the same second stays.
    if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return WholeFileOutcome::Written;
    if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS)
        return Fail(temporary, WholeFileOutcome::OpenFailed);
    WIN32_FILE_ATTRIBUTE_DATA existing{};
    if (!GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &existing))
        return Fail(temporary, WholeFileOutcome::SizeFailed);
    const bool regular = !(existing.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    if (regular && (existing.nFileSizeLow != 0 || existing.nFileSizeHigh != 0)) {
        DeleteFileW(temporary.c_str());
        return WholeFileOutcome::Kept;
    }
    // An empty file or a link planted under the name is replaced, never written through.
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return Fail(temporary, WholeFileOutcome::OpenFailed);
    return WholeFileOutcome::Written;
}
