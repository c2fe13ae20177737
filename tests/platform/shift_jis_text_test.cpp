/*
 * Passes byte strings to ShiftJisToUtf8 and compares the UTF-8 that comes back. Rows that hold
 * valid text must give its characters, and each byte that can't be decoded must give one U+FFFD.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/shift_jis_text.h"

namespace {

struct Case {
    const char* name;
    std::string bytes;
    std::string utf8;
};

TEST(ShiftJisText, DecodesCodePage932AndMarksWhatIsNoCharacter)
{
    // A refused lead byte uses up only itself: in \x83\x20x the space and the x are kept after one
    // U+FFFD.
    const Case cases[] = {
        {"ASCII as it is, backslash and tilde included", "C:\\Tools ~01", "C:\\Tools ~01"},
        {"double-byte kanji (the error log's label)", "Firmware\x96\xBC", "Firmware\u540D"},
        {"half-width katakana (the error box's caption)", "\xB4\xD7\xB0", "\uFF74\uFF97\uFF70"},
        {"NEC row 13 (an extension of code page 932)", "\x87\x40", "\u2460"},
        {"bytes that start no character", "a\x80 b\xA0 c\xFD\xFE\xFF", "a\uFFFD b\uFFFD c\uFFFD\uFFFD\uFFFD"},
        {"a lead byte cut off at the end of a field", "Err\x83", "Err\uFFFD"},
        {"a lead byte with a trail byte that cannot follow it", "\x83\x20x", "\uFFFD x"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ShiftJisToUtf8(c.bytes), c.utf8) << c.name;
}

}  // namespace
