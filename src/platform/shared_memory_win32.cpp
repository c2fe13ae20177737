#include <windows.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/shared_memory.h"
#include "platform/wide_text_win32.h"

// The named file mapping that the line controller's own programs open with
// OpenFileMapping: paging-file backed, of a size fixed when it is made, so
// nobody can cut it short and its view is safe to copy into and out of. A
// descriptor here is a slot of this table: the mapping's handle and view.

namespace {

struct Slot {
    HANDLE mapping = nullptr;
    void* view = nullptr;
    std::size_t size = 0;
};

constexpr int SlotCount = 16;
Slot slots[SlotCount];
std::mutex slotsMutex;

int Take(HANDLE mapping, void* view, std::size_t size)
{
    std::lock_guard<std::mutex> lock(slotsMutex);
    for (int i = 0; i < SlotCount; ++i)
        if (!slots[i].mapping) {
            slots[i] = Slot{mapping, view, size};
            return i;
        }
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    errno = EMFILE;
    return -1;
}

Slot* SlotOf(int fd) { return fd >= 0 && fd < SlotCount && slots[fd].mapping ? &slots[fd] : nullptr; }

int Map(HANDLE mapping, DWORD access, std::size_t size)
{
    void* view = MapViewOfFile(mapping, access, 0, 0, size);
    if (!view) {
        // A mapping smaller than size (another program's of that name) cannot be viewed so far.
        errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        CloseHandle(mapping);
        return -1;
    }
    return Take(mapping, view, size);
}

}  // namespace

int CreateSharedObject(const std::string& name, std::size_t size, std::string& refusal)
{
    refusal.clear();
    const ULONGLONG wanted = size;
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, DWORD(wanted >> 32),
                                        DWORD(wanted & 0xFFFFFFFFu), WideOf(name).c_str());
    if (!mapping) {
        errno = ErrnoOf(GetLastError());
        return -1;
    }
    const int fd = Map(mapping, FILE_MAP_READ | FILE_MAP_WRITE, size);
    if (fd < 0 && errno == ENOENT)
        refusal = "the mapping " + name + " exists with a size other than " + std::to_string(size) +
                  " bytes (another program's); end the program that holds it";
    return fd;
}

int OpenSharedObjectReadOnly(const std::string& name, std::size_t size, std::string& refusal)
{
    refusal.clear();
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, WideOf(name).c_str());
    if (!mapping) {
        errno = ErrnoOf(GetLastError());
        return -1;
    }
    return Map(mapping, FILE_MAP_READ, size);
}

void CloseSharedObject(int fd)
{
    std::lock_guard<std::mutex> lock(slotsMutex);
    Slot* slot = SlotOf(fd);
    if (!slot) return;
    UnmapViewOfFile(slot->view);
    CloseHandle(slot->mapping);
    *slot = Slot{};
}

void RemoveSharedObject(const std::string&) {}

int StoreSharedBytes(int fd, std::size_t offset, const void* data, std::size_t size, std::size_t)
{
    Slot* slot = SlotOf(fd);
    if (!slot || offset + size > slot->size) {
        errno = slot ? ENODATA : EBADF;
        return 0;
    }
    std::memcpy(static_cast<char*>(slot->view) + offset, data, size);
    return 1;
}

int LoadSharedBytes(int fd, std::size_t offset, void* data, std::size_t size)
{
    Slot* slot = SlotOf(fd);
    if (!slot || offset + size > slot->size) {
        errno = slot ? ENODATA : EBADF;
        return 0;
    }
    std::memcpy(data, static_cast<const char*>(slot->view) + offset, size);
    return 1;
}
