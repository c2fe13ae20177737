// Texts from outside - file names, a product's answers, the system's reasons -
// end up in places that hold one line: a field of the station record, a line
// of the error log. A CR, LF or other control character there would start a
// forged line for whoever reads it, so each one is replaced.
#pragma once
#include <cstddef>
#include <string>

// What a control character becomes.
constexpr char ControlCharacterStandIn = '?';

// C0 (0x00-0x1F) and DEL (0x7F) replaced in place; bytes from 0x80 (Shift_JIS) stay.
void ReplaceControlCharacters(char* text, std::size_t length);
[[nodiscard]] std::string WithoutControlCharacters(std::string text);
