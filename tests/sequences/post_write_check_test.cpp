// The check after a write, chosen by the row's check kind and the check mode.
#include <cstdio>

#include "package/image_check.h"
#include "sequence_fixture.h"

using ::testing::IsEmpty;

namespace {

// Runs the controller's checks of a written target against a fake product. A test adds a package
// row, sets what the product holds or answers, connects an engine and then calls the check. It
// judges the check by its result, the product's recorded events and the controller's errors. The
// first table goes through PostWriteCheck, which has to choose the right question; the later tests
// call CheckSumOnTarget, CheckTargetOk and VerifyByReadBack directly and look at how each one
// compares.
enum class Asked { ReadBack, CheckValue, OkMark, Nothing };

struct CheckCase {
    const char* name;
    uint8_t kind;
    int mode;
    // Used twice: before the check it selects the fake's answer, after it the events that must
    // have been recorded.
    Asked asked;
};

class PostWriteCheckTable : public SequenceTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(PostWriteCheckTable, AsksTheTargetAsTheKindSays)
{
    const CheckCase& c = GetParam();
    State().checkMode = c.mode;
    const auto image = AddTestRow(State(), 0, 2, "0102", folder, 600, c.kind);
    TargetEntry& row = State().package.targets[0];
    // A 600-byte image starting at 0 ends at 0x257, so the range in the expected event, up to
    // 0x3FF, can only come from this field.
    row.checkEndAddress = 0x3FF;  // the target sums its whole area, not only the image
    PutIntoFlash(2, image);
    // No SwitchToTarget runs before the check, so the fake is put on target 2 by hand.
    product.routedTarget = 2;
    if (c.asked == Asked::CheckValue) product.checkOverride[2] = row.checkValue;
    // The mark fills the upper half and the low 16 bits of the check value the lower: a value of
    // 0x12345678 would be answered as 0x4F4B5678.
    if (c.asked == Asked::OkMark) product.checkOverride[2] = 0x4F4B0000u | (row.checkValue & 0xFFFFu);
    CTargetProtocol& engine = ConnectedEngine(LinkTcp);

    // The test owns the buffer and has to keep it until the check returns; kinds that read nothing
    // back are given it too.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[MaxImageSize]);
    EXPECT_EQ(controller.PostWriteCheck(0, buffer.get()), 1);
    (void)engine;
    switch (c.asked) {
    case Asked::ReadBack:
        EXPECT_EQ(product.CountEvents("S 02 k0"), 1u);
        EXPECT_EQ(product.CountEvents("I "), 0u);
        break;
    case Asked::CheckValue:
    case Asked::OkMark:
        // Comparing the whole list holds both the range and the number of questions: a second one
        // would fail the test.
        EXPECT_EQ(product.EventsStartingWith("I "), std::vector<std::string>{"I 02 00000000-000003FF"});
        EXPECT_EQ(product.CountEvents("S "), 0u);
        break;
    case Asked::Nothing:
        EXPECT_THAT(product.FrameEvents(), IsEmpty());
        break;
    }
    EXPECT_THAT(controller.errors, IsEmpty());
}

// Kinds 1 and 2 follow the check mode. Kinds 4, 5, 6 and 7 give the same result in both modes, so
// each is listed twice to show that the mode does not matter to them.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PostWriteCheckTable,
    ::testing::Values(CheckCase{"Kind1Verify", 1, CheckModeVerify, Asked::ReadBack},
                      CheckCase{"Kind1Sum", 1, CheckModeSum, Asked::CheckValue},
                      CheckCase{"Kind2Verify", 2, CheckModeVerify, Asked::ReadBack},
                      CheckCase{"Kind2Sum", 2, CheckModeSum, Asked::CheckValue},
                      CheckCase{"Kind4Verify", 4, CheckModeVerify, Asked::CheckValue},
                      CheckCase{"Kind4Sum", 4, CheckModeSum, Asked::CheckValue},
                      CheckCase{"Kind5Verify", 5, CheckModeVerify, Asked::CheckValue},
                      CheckCase{"Kind5Sum", 5, CheckModeSum, Asked::CheckValue},
                      CheckCase{"Kind6Verify", 6, CheckModeVerify, Asked::OkMark},
                      CheckCase{"Kind6Sum", 6, CheckModeSum, Asked::OkMark},
                      CheckCase{"Kind7Verify", 7, CheckModeVerify, Asked::Nothing},
                      CheckCase{"Kind7Sum", 7, CheckModeSum, Asked::Nothing}),
    [](const auto& p) { return std::string(p.param.name); });

// How much of the target's check value counts, by kind.
struct CompareCase {
    const char* name;
    uint8_t kind;
    uint32_t answerXor;  // what differs between the row's value and the target's
    // The return value; 0 also means that exactly one checksum error must be reported.
    int expected;
};

class CheckValueWidth : public SequenceTest, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(CheckValueWidth, ComparesTheBitsOfItsKind)
{
    const CompareCase& c = GetParam();
    AddTestRow(State(), 0, 1, "01", folder, 64, c.kind);
    State().package.targets[0].checkValue = 0x12345678u;
    // XOR flips just the chosen bits: 0x12345678 with 0xFFFF0000 becomes 0xEDCB5678, whose low
    // half still matches, while 0x00000001 gives 0x12345679, which differs in the low half.
    product.checkOverride[1] = 0x12345678u ^ c.answerXor;
    ConnectedEngine(LinkSerial);

    EXPECT_EQ(controller.CheckSumOnTarget(0), c.expected);
    if (c.expected) {
        EXPECT_THAT(controller.errors, IsEmpty());
    } else {
        ASSERT_EQ(controller.errors.size(), 1u);
        EXPECT_EQ(controller.errors[0].targetId, 1);
        EXPECT_EQ(controller.errors[0].errorCode, ErrChecksum);
        EXPECT_EQ(controller.errors[0].step, StepCheckUpdate);
    }
}

// Kinds 1 and 4 compare the low 16 bits, kinds 2 and 5 all 32. The mask 0x00010000 flips the
// lowest bit of the upper half, so it catches a comparison that is even one bit too narrow.
INSTANTIATE_TEST_SUITE_P(Widths, CheckValueWidth,
                         ::testing::Values(CompareCase{"Kind1IgnoresUpperHalf", 1, 0xFFFF0000u, 1},
                                           CompareCase{"Kind1LowHalfDiffers", 1, 0x00000001u, 0},
                                           CompareCase{"Kind4IgnoresUpperHalf", 4, 0x80000000u, 1},
                                           CompareCase{"Kind2UpperHalfDiffers", 2, 0x00010000u, 0},
                                           CompareCase{"Kind5UpperHalfDiffers", 5, 0x00010000u, 0},
                                           CompareCase{"Kind5AllEqual", 5, 0u, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

// The product reports three slots; target 04 has none, so its value is 0.
TEST_F(SequenceTest, TargetAboveTheSlotCountIsComparedWithZero)
{
    AddTestRow(State(), 0, 4, "0104", folder, 64, 1);
    product.routedTarget = 4;
    product.checkOverride[3] = 0x00000001u;   // the last slot is not target 04's
    ConnectedEngine(LinkTcp);

    State().package.targets[0].checkValue = 0xABCD0000u;   // low half 0
    EXPECT_EQ(controller.CheckSumOnTarget(0), 1);
    EXPECT_THAT(controller.errors, IsEmpty());

    // The same value as in the last slot: a check that fell back to that slot would pass here,
    // while the comparison with 0 has to fail. The first check reported nothing, so the single
    // error belongs to this one.
    State().package.targets[0].checkValue = 0x00000001u;
    EXPECT_EQ(controller.CheckSumOnTarget(0), 0);
    ASSERT_EQ(controller.errors.size(), 1u);
    EXPECT_EQ(controller.errors[0].targetId, 4);
    EXPECT_EQ(controller.errors[0].errorCode, ErrChecksum);
}

TEST_F(SequenceTest, MissingOkMarkFails)
{
    AddTestRow(State(), 0, 1, "01", folder, 64, 6);
    // The upper half is one more than the mark 0x4F4B, so a near miss has to fail as well.
    product.checkOverride[1] = 0x4F4C0000u;
    ConnectedEngine(LinkSerial);

    EXPECT_EQ(controller.CheckTargetOk(0), 0);
    ASSERT_EQ(controller.errors.size(), 1u);
    EXPECT_EQ(controller.errors[0].errorCode, ErrChecksum);
    EXPECT_EQ(controller.errors[0].step, StepCheckUpdate);
}

TEST_F(SequenceTest, ReadBackDifferenceIsAVerifyError)
{
    State().checkMode = CheckModeVerify;
    const auto image = AddTestRow(State(), 0, 1, "01", folder, 2000, 1);
    PutIntoFlash(1, image);
    // Offset 1500 lies within the 2000 image bytes, so the comparison has to reach far beyond the
    // start to find it.
    product.corruptReadBackAt = 1500;
    ConnectedEngine(LinkSerial);

    std::unique_ptr<uint8_t[]> buffer(new uint8_t[MaxImageSize]);
    EXPECT_EQ(controller.VerifyByReadBack(0, buffer.get()), 0);
    ASSERT_EQ(controller.errors.size(), 1u);
    EXPECT_EQ(controller.errors[0].errorCode, ErrVerify);
    EXPECT_EQ(controller.errors[0].step, StepVerify);
}

TEST_F(SequenceTest, ReadBackComparesOnlyTheImageFilesLength)
{
    // The area is longer than the image: what follows the image is not compared.
    const auto image = AddTestRow(State(), 0, 1, "01", folder, 700, 1);
    State().package.targets[0].endAddress = 0x7FF;
    PutIntoFlash(1, image);
    // The image ends at 0x2BB and the area at 0x7FF, so this byte is inside the area but behind
    // the image. If the comparison ran over the whole area, it could trip here.
    product.flash[1][0x7F0] = 0x00;
    ConnectedEngine(LinkSerial);

    std::unique_ptr<uint8_t[]> buffer(new uint8_t[MaxImageSize]);
    EXPECT_EQ(controller.VerifyByReadBack(0, buffer.get()), 1);
    EXPECT_THAT(controller.errors, IsEmpty());
}

TEST_F(SequenceTest, ReadBackShorterThanTheImageFails)
{
    const auto image = AddTestRow(State(), 0, 1, "01", folder, 700, 1);
    State().package.targets[0].endAddress = 499;  // the target sends 500 bytes
    // The flash holds the full image, so the 500 bytes that arrive are right; the 200 missing ones
    // alone must make the check fail.
    PutIntoFlash(1, image);
    ConnectedEngine(LinkSerial);

    std::unique_ptr<uint8_t[]> buffer(new uint8_t[MaxImageSize]);
    EXPECT_EQ(controller.VerifyByReadBack(0, buffer.get()), 0);
    ASSERT_EQ(controller.errors.size(), 1u);
    EXPECT_EQ(controller.errors[0].errorCode, ErrVerify);
}

// The image was sent, then another program swapped the file for other bytes
// of the same sum and the product holds those: the read-back matches the
// file but not the package, so it fails.
TEST_F(SequenceTest, ReadBackIsComparedWithThePackagesBytesNotWithAChangedFile)
{
    State().checkMode = CheckModeVerify;
    const auto image = AddTestRow(State(), 0, 1, "01", folder, 2000, 1);
    AsUnpacked(0, image);
    const std::vector<uint8_t> reversed(image.rbegin(), image.rend());
    PutIntoFlash(1, reversed);
    ReplaceImageFile(0, reversed);
    ConnectedEngine(LinkSerial);

    std::unique_ptr<uint8_t[]> buffer(new uint8_t[MaxImageSize]);
    EXPECT_EQ(controller.VerifyByReadBack(0, buffer.get()), 0);
    EXPECT_THAT(ReportTexts(), ::testing::ElementsAre(ImageChangedText(State().package.targets[0])));

    // The package's own bytes in the file and on the target pass.
    PutIntoFlash(1, image);
    ReplaceImageFile(0, image);
    controller.events.clear();
    EXPECT_EQ(controller.VerifyByReadBack(0, buffer.get()), 1);
    EXPECT_THAT(ReportTexts(), IsEmpty());
}

TEST_F(SequenceTest, ImageFileGoneBeforeTheComparisonIsAVerifyError)
{
    const auto image = AddTestRow(State(), 0, 1, "01", folder, 100, 1);
    PutIntoFlash(1, image);
    // The flash still holds the right bytes, so the missing file is the only reason to fail. The
    // comparison needs the file on disk, and its loss is reported as a verify error at the verify
    // step.
    std::remove(State().package.targets[0].imagePath.c_str());
    ConnectedEngine(LinkSerial);

    std::unique_ptr<uint8_t[]> buffer(new uint8_t[MaxImageSize]);
    EXPECT_EQ(controller.VerifyByReadBack(0, buffer.get()), 0);
    ASSERT_EQ(controller.errors.size(), 1u);
    EXPECT_EQ(controller.errors[0].errorCode, ErrVerify);
    EXPECT_EQ(controller.errors[0].step, StepVerify);
}

}  // namespace
