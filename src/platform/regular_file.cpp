/*
 * Reads a file in chunks of 1024 bytes and stops once the text exceeds the limit, so memory stays
 * bounded however long the file is.
 */
#include "platform/regular_file.h"

#include <cerrno>
#include <cstring>

SmallFileRead ReadSmallRegularFile(const std::string& path, std::size_t limit, std::string& text, std::string& reason)
{
    text.clear();
    std::FILE* file = OpenRegularFile(path, reason);
    if (!file) return SmallFileRead::Unreadable;
    char chunk[1024];
    std::size_t got;
    SmallFileRead result = SmallFileRead::Read;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
        // Exactly limit bytes still pass. On TooLarge, text keeps what was read, at most 1024
        // bytes over the limit, and reason is not set.
        if (text.size() > limit) {
            result = SmallFileRead::TooLarge;
            break;
        }
    }
    if (result == SmallFileRead::Read && std::ferror(file)) {
        reason = std::strerror(errno);
        result = SmallFileRead::Unreadable;
    }
    std::fclose(file);
    return result;
}
