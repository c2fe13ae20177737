// The product's single-byte texts as Unicode: the platform's code page is
// Shift_JIS (Windows code page 932), so ASCII stays as it is (a backslash is
// a backslash, not a yen sign) and Japanese texts come out readable.
#pragma once
#include <string>

// UTF-8 of bytes in code page 932. A byte that starts no character of the
// code page, or a lead byte without its second byte (a field cut short),
// becomes U+FFFD, so the result is always valid UTF-8.
std::string ShiftJisToUtf8(const std::string& bytes);

// True when the bytes are UTF-8 (ASCII included).
[[nodiscard]] bool IsUtf8(const std::string& bytes);
// A text from the product or the platform as UTF-8: kept as it is when it is
// UTF-8 already, else decoded from Shift_JIS.
std::string ProductTextToUtf8(const std::string& text);
