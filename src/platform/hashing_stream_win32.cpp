#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <vector>

#include "platform/hashing_stream.h"

// Windows has no stream of the caller's own functions: the bytes are read
// once, handed to the sink and kept in a temporary file of this process's
// own (deleted when closed), which the stream then reads. The reader and the
// sink see the same bytes, however the source file changes meanwhile.

namespace {

std::FILE* OpenTemporaryStream()
{
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"kst", 0, name)) return nullptr;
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

}  // namespace

std::FILE* OpenHashingStream(std::FILE* source, ByteSink sink)
{
    std::FILE* copy = OpenTemporaryStream();
    if (!copy) {
        std::fclose(source);
        return nullptr;
    }
    std::vector<char> chunk(65536);
    std::size_t got;
    bool ok = true;
    while (ok && (got = std::fread(chunk.data(), 1, chunk.size(), source)) > 0) {
        sink(reinterpret_cast<const uint8_t*>(chunk.data()), got);
        ok = std::fwrite(chunk.data(), 1, got, copy) == got;
    }
    ok = ok && !std::ferror(source) && std::fflush(copy) == 0;
    std::fclose(source);
    if (!ok) {
        std::fclose(copy);
        return nullptr;
    }
    std::rewind(copy);
    return copy;
}
