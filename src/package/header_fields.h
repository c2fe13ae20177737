// Reading the fixed columns of a package header line: text fields and hex fields.
//
// Results: the field's value; a field never fails (no digit gives 0).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Removes trailing blanks, tabs, CR, LF, vertical tabs and form feeds.
[[nodiscard]] std::string TrimTrailingWhiteSpace(std::string text);

// Columns [column, column + width) of the line (cut at its end), trailing white space removed.
[[nodiscard]] std::string ReadTextField(const char* line, std::size_t length, std::size_t column, std::size_t width);

// The same columns read as an unsigned 32-bit hex number: leading white space skipped,
// optional sign and 0x/0X, stops at the first non-hex character, no digit gives 0.
[[nodiscard]] uint32_t ReadHexField(const char* line, std::size_t length, std::size_t column, std::size_t width);

// A whole text read by the same rules (used for the two halves of a version text).
[[nodiscard]] uint32_t ReadHexText(const std::string& text);
