/*
 * Turns a request target into a decoded path, or into an empty string when it is refused.
 * AcceptedPath cuts off query and fragment, decodes and checks character by character, and looks
 * at the segments last, so that an encoded dot counts like a plain one.
 */
#include "request_target.h"

#include <cctype>

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string AcceptedPath(const std::string& target)
{
    const std::string raw = target.substr(0, target.find_first_of("?#"));
    if (raw.empty() || raw[0] != '/') return "";
    // Decode, refusing what must never be decoded into a path.
    std::string path;
    for (size_t i = 0; i < raw.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c == '%') {
            // In "/%4" the escape starts at 1 and the size is 3, so it is refused before reading
            // past the end.
            if (i + 2 >= raw.size()) return "";
            const int high = HexValue(raw[i + 1]);
            const int low = HexValue(raw[i + 2]);
            if (high < 0 || low < 0) return "";
            // Decoded once only: "%252e" becomes "%2e" and stays so.
            c = static_cast<unsigned char>(high * 16 + low);
            if (c == '/' || c == '\\') return "";
            i += 2;
        }
        if (c == '\\' || c < 0x20 || c == 0x7F) return "";
        path += static_cast<char>(c);
    }
    // Dot segments, as the decoded path has them.
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string segment = path.substr(start, end - start);
        if (segment == "." || segment == "..") return "";
        start = end + 1;
    }
    return path;
}
