#include <vector>

#include "platform/hashing_stream.h"
#include "platform/temporary_stream_win32.h"

// Windows has no stream of the caller's own functions: the bytes are read
// once, handed to the sink and kept in a temporary file of this process's
// own (deleted when closed), which the stream then reads. The reader and the
// sink see the same bytes, however the source file changes meanwhile.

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
