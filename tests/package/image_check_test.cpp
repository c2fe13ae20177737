/*
 * Checks the two image checksums against worked values, then LoadImageAndCheck, which reads an
 * image file into a buffer and compares its check value in the way its kind asks for. The fixture
 * writes the contents to a file, loads them and keeps buffer, length and sum as members, so a test
 * can look at them after Check returns.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "package/image_check.h"
#include "package/package_fixture.h"

namespace {

const uint8_t* Bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// The CRC runs over whole 32-bit words with the low byte first: "abcd" is read as 0x64636261, and
// a single word comes out unchanged. Bytes after the last whole word do not count.
TEST(ImageCrc32, WorkedValues)
{
    const std::pair<const char*, uint32_t> cases[] = {
        {"abcd", 0x64636261u},
        {"abcdefgh", 0x094CA728u},
        {"12345678", 0x3D3AFF66u},
        {"123456789", 0x3D3AFF66u},  // the ninth byte is left out
        {"abc", 0u},                 // no complete word
    };
    for (const auto& [text, crc] : cases) {
        // Starts with a value that no case expects, so a function that leaves it unwritten is
        // caught, even where the result is 0.
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(ImageCrc32(Bytes(text), uint32_t(std::strlen(text)), &value), 1) << text;
        EXPECT_EQ(value, crc) << text;
    }
    uint32_t value = 0;
    // No bytes at all is a failure, unlike "abc", which succeeds with 0.
    EXPECT_EQ(ImageCrc32(Bytes(""), 0, &value), 0);
}

TEST(ImageByteSum, SumsEveryByteAndWraps)
{
    // 0x61 + 0x62 + 0x63 = 0x126.
    EXPECT_EQ(ImageByteSum(Bytes("abc"), 3), 0x126u);
    // The sum comes to 0xFF0000FF, so the upper bits of the 32-bit result are needed.
    std::vector<uint8_t> ones(0x1000001, 0xFF);
    EXPECT_EQ(ImageByteSum(ones.data(), uint32_t(ones.size())), uint32_t(0xFFull * 0x1000001ull));
}

class ImageCheck : public PackageTest {
protected:
    int Check(const std::string& contents, uint8_t kind, uint32_t checkValue)
    {
        TargetEntry row;
        row.imagePath = home + "image.bin";
        row.checkKind = kind;
        row.checkValue = checkValue;
        WriteFile(row.imagePath, contents);
        // The filler shows which bytes the load has written.
        buffer.assign(MaxImageSize, 0xFF);
        return LoadImageAndCheck(row, buffer.data(), &length, &sum);
    }

    std::vector<uint8_t> buffer;
    uint32_t length = 0xFFFF;
    uint32_t sum = 0xFFFF;
};

TEST_F(ImageCheck, CheckValueByKind)
{
    struct KindCase {
        const char* contents;
        uint8_t kind;
        uint32_t checkValue;
        int result;
    };
    const KindCase cases[] = {
        // Byte-sum kinds compare the low 16 bits only.
        {"abc", 1, 0x0126, 1}, {"abc", 4, 0xABCD0126, 1}, {"abc", 6, 0xFFFF0126, 1}, {"abc", 7, 0x0126, 1},
        {"abc", 1, 0x0127, 0}, {"abc", 7, 0x0026, 0},
        // CRC kinds compare all 32 bits.
        {"abcdefgh", 2, 0x094CA728, 1}, {"abcdefgh", 5, 0x094CA728, 1}, {"abcdefgh", 2, 0x194CA728, 0},
        {"abcdefgh", 5, 0x094CA729, 0}, {"abc", 2, 0, 1}, {"", 2, 0, 0}, {"", 5, 0, 0},
        // Refused kinds fail even with the right value.
        {"abc", 0, 0x0126, 0}, {"abc", 3, 0x0126, 0}, {"abc", 8, 0x0126, 0}, {"abc", 255, 0x0126, 0},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(std::string(c.contents) + " kind " + std::to_string(c.kind));
        EXPECT_EQ(Check(c.contents, c.kind, c.checkValue), c.result);
        // A failed check must also set the length to 0, so a caller cannot go on with a refused
        // image.
        EXPECT_EQ(length, c.result ? std::strlen(c.contents) : 0u);
    }
}

TEST_F(ImageCheck, ImageIsStoredFromTheStartOfTheBuffer)
{
    ASSERT_EQ(Check("abc", 1, 0x126), 1);
    EXPECT_EQ(sum, 0x126u);
    EXPECT_EQ(std::memcmp(buffer.data(), "abc", 3), 0);
    // The byte after the image still holds the filler, so nothing was written past its end.
    EXPECT_EQ(buffer[3], 0xFF);
}

TEST_F(ImageCheck, MissingFileFails)
{
    TargetEntry row;
    row.imagePath = home + "missing.bin";
    row.checkKind = 1;
    std::vector<uint8_t> bytes(16, 0xFF);
    EXPECT_EQ(LoadImageAndCheck(row, bytes.data(), &length, &sum), 0);
    EXPECT_EQ(length, 0u);
    row.imagePath = "";
    EXPECT_EQ(LoadImageAndCheck(row, bytes.data(), &length, &sum), 0);
}

TEST_F(ImageCheck, LargestImageIsExactlyMaxImageSize)
{
    std::string largest(MaxImageSize, '\x01');
    // Each byte is 1, so the sum equals the size. The check value holds its low 16 bits, while sum
    // returns it in full.
    ASSERT_EQ(Check(largest, 1, MaxImageSize & 0xFFFFu), 1);
    EXPECT_EQ(length, MaxImageSize);
    EXPECT_EQ(sum, MaxImageSize);
    // The check value is right for the longer file, so its size alone makes it fail.
    EXPECT_EQ(Check(largest + '\x01', 1, (MaxImageSize + 1) & 0xFFFFu), 0);
    EXPECT_EQ(length, 0u);
}

}  // namespace
