#include "platform/byte_stream.h"

std::FILE* OpenByteStream(const uint8_t* bytes, std::size_t size)
{
    // fmemopen refuses a size of 0 on some C libraries; one byte read as
    // nothing ("r" mode stops at the size given) stands in for it.
    static const char nothing[1] = {0};
    if (size == 0) {
        std::FILE* file = fmemopen(const_cast<char*>(nothing), 1, "rb");
        if (file) std::fseek(file, 0, SEEK_END);
        return file;
    }
    return fmemopen(const_cast<uint8_t*>(bytes), size, "rb");
}
