/*
 * Wraps the source in a glibc cookie stream whose read callback passes the bytes to the sink
 * before the reader gets them, and whose close callback frees the state.
 */
#include "platform/hashing_stream.h"

#include <cstdio>

namespace {

struct HashingCookie {
    std::FILE* source;
    ByteSink sink;
};

ssize_t ReadHashed(void* cookie, char* buffer, std::size_t size)
{
    auto* state = static_cast<HashingCookie*>(cookie);
    std::size_t got = std::fread(buffer, 1, size, state->source);
    // The stream's own buffering may read ahead, so the sink can see bytes that the reader has not
    // yet asked for.
    if (got > 0) state->sink(reinterpret_cast<const uint8_t*>(buffer), got);
    if (got == 0 && std::ferror(state->source)) return -1;
    return ssize_t(got);
}

int CloseHashed(void* cookie)
{
    auto* state = static_cast<HashingCookie*>(cookie);
    int result = std::fclose(state->source);
    delete state;
    return result;
}

}  // namespace

std::FILE* OpenHashingStream(std::FILE* source, ByteSink sink)
{
    auto* state = new HashingCookie{source, std::move(sink)};
    cookie_io_functions_t functions{};
    functions.read = ReadHashed;
    functions.close = CloseHashed;
    std::FILE* stream = fopencookie(state, "rb", functions);
    // No stream exists to close the source later, so it is closed and the state freed here.
    if (!stream) CloseHashed(state);
    return stream;
}
