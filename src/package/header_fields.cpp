#include "package/header_fields.h"

#include "package/hex_digits.h"

namespace {

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// strtoul(text, nullptr, 16) on a counted text, kept to 32 bits. A field is at
// most eight columns, so the digits alone can never overflow.
uint32_t ParseHex(const char* text, std::size_t length)
{
    std::size_t i = 0;
    while (i < length && IsWhiteSpace(text[i])) ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // "0x" counts as a prefix only when a hex digit follows; otherwise the 0 is the number.
    if (i + 2 < length && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        HexDigitValue(text[i + 2]) >= 0) {
        i += 2;
    }
    uint64_t value = 0;
    bool overflow = false;
    for (; i < length; ++i) {
        int digit = HexDigitValue(text[i]);
        if (digit < 0) break;
        value = value * 16 + uint64_t(digit);
        if (value > 0xFFFFFFFFu) overflow = true;
    }
    if (overflow) return 0xFFFFFFFFu;
    uint32_t result = uint32_t(value);
    return negative ? uint32_t(0u - result) : result;
}

}  // namespace

std::string TrimTrailingWhiteSpace(std::string text)
{
    std::size_t end = text.size();
    while (end > 0 && IsWhiteSpace(text[end - 1])) --end;
    text.resize(end);
    return text;
}

std::string ReadTextField(const char* line, std::size_t length, std::size_t column, std::size_t width)
{
    if (column >= length) return std::string();
    std::size_t take = length - column < width ? length - column : width;
    return TrimTrailingWhiteSpace(std::string(line + column, take));
}

uint32_t ReadHexField(const char* line, std::size_t length, std::size_t column, std::size_t width)
{
    if (column >= length) return 0;
    std::size_t take = length - column < width ? length - column : width;
    return ParseHex(line + column, take);
}

uint32_t ReadHexText(const std::string& text) { return ParseHex(text.data(), text.size()); }
