#include <windows.h>

#include "platform/shift_jis_text.h"
#include "platform/wide_text_win32.h"

namespace {

constexpr const char* Replacement = "\xEF\xBF\xBD";  // U+FFFD

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The single bytes of code page 932 beyond ASCII: the half-width katakana.
// Windows' own table also maps 0x80, 0xA0 and 0xFD-0xFF, which iconv's CP932
// (the Linux build's) does not: both builds give U+FFFD for them.
bool IsKatakanaByte(unsigned char c) { return c >= 0xA1 && c <= 0xDF; }

// One character of code page 932 at bytes[i] (one or two bytes) as UTF-8;
// false when the system's table has none.
bool Convert(const std::string& bytes, std::size_t i, std::size_t length, std::string& out)
{
    wchar_t wide[2];
    const int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data() + i, int(length), wide, 2);
    if (n <= 0) return false;
    out += Utf8Of(std::wstring(wide, size_t(n)));
    return true;
}

}  // namespace

std::string ShiftJisToUtf8(const std::string& bytes)
{
    // Character by character, so that a byte that starts nothing becomes one
    // U+FFFD and the rest still reads, as iconv's conversion on Linux does.
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        if (IsLeadByte(c) && i + 1 < bytes.size() && Convert(bytes, i, 2, out)) {
            i += 2;
            continue;
        }
        if (IsKatakanaByte(c) && Convert(bytes, i, 1, out)) {
            ++i;
            continue;
        }
        out += Replacement;
        ++i;
    }
    return out;
}
