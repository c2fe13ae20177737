#include "platform/byte_stream.h"
#include "platform/temporary_stream_win32.h"

// No memory streams here: the bytes go into a temporary file of our own.
std::FILE* OpenByteStream(const uint8_t* bytes, std::size_t size)
{
    std::FILE* file = OpenTemporaryStream();
    if (!file) return nullptr;
    if ((size && std::fwrite(bytes, 1, size, file) != size) || std::fflush(file) != 0) {
        std::fclose(file);
        return nullptr;
    }
    std::rewind(file);
    return file;
}
