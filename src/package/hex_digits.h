// Hexadecimal digits as the package and the product write them: header
// fields, route pairs and the IDs of a version answer.
//
// Results: values; -1 for a character that is not a digit.
#pragma once
#include <cstddef>

// The value of one hexadecimal digit (either case), -1 for any other character.
[[nodiscard]] constexpr int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The leading hexadecimal digits of the first `length` characters; none gives 0.
[[nodiscard]] constexpr unsigned LeadingHexValue(const char* text, std::size_t length)
{
    unsigned value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0) break;
        value = value * 16 + unsigned(digit);
    }
    return value;
}
