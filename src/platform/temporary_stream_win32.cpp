/*
 * Makes a uniquely named temporary file and wraps its handle as a binary stream; the system
 * deletes the file when the handle closes.
 */
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "platform/temporary_stream_win32.h"

std::FILE* OpenTemporaryStream()
{
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"kst", 0, name)) return nullptr;
    // GetTempFileNameW has already created an empty file under the name, hence CREATE_ALWAYS here
    // and the DeleteFileW when this open fails. Share mode 0 keeps other opens out.
    HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileW(name);
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "w+b");
    if (!stream) _close(fd);
    return stream;
}
