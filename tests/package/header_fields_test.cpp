/*
 * Checks the readers for fixed-column text lines, one for hexadecimal numbers and one for text.
 * Both take the line length, a start column and a width, and neither may read past the end of the
 * line.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "package/header_fields.h"

namespace {

struct HexCase {
    const char* field;
    uint32_t value;
};

TEST(HeaderFields, HexFieldReadsLikeStrtoulBase16)
{
    // Reading stops at the first character that does not fit: "1G2" gives 1. A minus sign wraps in
    // 32 bits, and a field without digits gives 0.
    const HexCase cases[] = {
        {"0000001F", 0x1F},   {"  1F    ", 0x1F},   {"\t\v\f1f", 0x1F},      {"+1F", 0x1F},
        {"-1", 0xFFFFFFFFu},  {"-0x10", 0xFFFFFFF0u}, {"0x1F", 0x1F},      {"0X1f", 0x1F},
        {"1G2", 0x1},         {"ZZ", 0},            {"", 0},               {"0x", 0},
        {"0xZ", 0},           {"FFFFFFFF", 0xFFFFFFFFu}, {"- 5", 0},       {"++5", 0},
    };
    for (const HexCase& c : cases) {
        EXPECT_EQ(ReadHexField(c.field, std::strlen(c.field), 0, 8), c.value) << '"' << c.field << '"';
    }
}

TEST(HeaderFields, HexFieldStaysInsideItsColumns)
{
    const char line[] = "0A12345678";
    EXPECT_EQ(ReadHexField(line, 10, 0, 2), 0x0Au);
    EXPECT_EQ(ReadHexField(line, 10, 2, 8), 0x12345678u);
    // A field cut by the end of the line reads only what is there.
    EXPECT_EQ(ReadHexField(line, 4, 2, 8), 0x12u);
    EXPECT_EQ(ReadHexField(line, 4, 6, 8), 0u);
}

TEST(HeaderFields, TextFieldDropsTrailingWhiteSpaceOnly)
{
    // The first field is seven characters wide, white space included, so "CD" starts at column 7.
    const char line[] = " AB \t\r\nCD      ";
    EXPECT_EQ(ReadTextField(line, std::strlen(line), 0, 7), " AB");
    EXPECT_EQ(ReadTextField(line, std::strlen(line), 7, 8), "CD");
    EXPECT_EQ(ReadTextField(line, std::strlen(line), 40, 8), "");
    EXPECT_EQ(TrimTrailingWhiteSpace("MW:ON   \r\n"), "MW:ON");
}

}  // namespace
