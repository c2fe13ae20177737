/*
 * Converts code page 932 to UTF-8 with iconv, while pure ASCII is returned as it is. The loop
 * empties a small buffer each round and resumes after a bad byte, so one broken character does not
 * cost the rest of the text.
 */
#include "platform/shift_jis_text.h"

#include <cerrno>
#include <iconv.h>

namespace {

constexpr const char* Replacement = "\xEF\xBF\xBD";  // U+FFFD

bool IsAscii(const std::string& bytes)
{
    for (unsigned char c : bytes)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

std::string ShiftJisToUtf8(const std::string& bytes)
{
    // Most texts are English: no converter needed.
    if (IsAscii(bytes)) return bytes;
    iconv_t converter = iconv_open("UTF-8", "CP932");
    // Without a converter, each byte from 0x80 up becomes its own U+FFFD, while ASCII stays
    // readable.
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        std::string out;
        for (unsigned char c : bytes) out += c < 0x80 ? std::string(1, char(c)) : std::string(Replacement);
        return out;
    }
    std::string out;
    char buffer[256];
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t done = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
        // iconv may have converted some characters before it stopped, so the buffer is kept
        // whatever the result.
        out.append(buffer, size_t(outPtr - buffer));
        if (done != size_t(-1)) break;
        // The buffer was full: in and inLeft already stand past what was converted, so the next
        // round goes on from there.
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL: this byte cannot start a character here; skip it alone.
        out += Replacement;
        ++in;
        --inLeft;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(converter);
    return out;
}
