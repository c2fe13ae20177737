#include <cerrno>
#include <windows.h>

#include "platform/shared_memory.h"
#include "platform/wide_text_win32.h"

// Paging-file backed, as the line controller's own programs open it by name
// with OpenFileMapping. The mapping lives while a process holds a handle.

void RemoveSharedObject(const std::string&) {}

int CSharedMapping::Create(const std::string& name, std::size_t size)
{
    Close();
    const ULONGLONG wanted = size;
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, DWORD(wanted >> 32),
                                        DWORD(wanted & 0xFFFFFFFFu), WideOf(name).c_str());
    if (!mapping) {
        errno = ErrnoOf(GetLastError());
        return 0;
    }
    handle_ = reinterpret_cast<intptr_t>(mapping);
    size_ = size;
    return 1;
}

int CSharedMapping::MapReadWrite()
{
    if (view_) return 1;
    if (handle_ == NoHandle) return 0;
    void* view = MapViewOfFile(reinterpret_cast<HANDLE>(handle_), FILE_MAP_ALL_ACCESS, 0, 0, size_);
    if (!view) {
        errno = ErrnoOf(GetLastError());
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = NoHandle;
        return 0;
    }
    view_ = view;
    return 1;
}

int CSharedMapping::OpenReadOnly(const std::string& name, std::size_t size)
{
    Close();
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, WideOf(name).c_str());
    if (!mapping) {
        errno = ErrnoOf(GetLastError());
        return 0;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size);
    if (!view) {
        // A mapping smaller than size (another program's of that name) cannot be viewed so far.
        errno = ENOENT;
        CloseHandle(mapping);
        return 0;
    }
    handle_ = reinterpret_cast<intptr_t>(mapping);
    view_ = view;
    size_ = size;
    return 1;
}

void CSharedMapping::Close()
{
    if (view_) UnmapViewOfFile(view_);
    if (handle_ != NoHandle) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    view_ = nullptr;
    handle_ = NoHandle;
    size_ = 0;
}
