// Reading the fixed columns of a package header line: text fields and hex fields.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Removes trailing blanks, tabs, CR, LF, vertical tabs and form feeds.
std::string TrimTrailingWhiteSpace(std::string text);

// Columns [column, column + width) of the line (cut at its end), trailing white space removed.
std::string ReadTextField(const char* line, std::size_t length, std::size_t column, std::size_t width);

// The same columns read as an unsigned 32-bit hex number: leading white space skipped,
// optional sign and 0x/0X, stops at the first non-hex character, no digit gives 0.
uint32_t ReadHexField(const char* line, std::size_t length, std::size_t column, std::size_t width);

// A whole text read by the same rules (used for the two halves of a version text).
uint32_t ReadHexText(const std::string& text);
