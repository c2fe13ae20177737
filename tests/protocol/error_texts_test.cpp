// The texts of a failure report, byte for byte.
#include <gtest/gtest.h>

#include "package/package_format.h"
#include "report/error_codes.h"
#include "report/error_texts.h"

namespace {

// Steps 1 to 9 have their own text. Zero, negative and larger numbers share "Other processes", so
// StepText must accept any of these without reading outside a table.
TEST(ReportTexts, Steps)
{
    const std::pair<int, const char*> steps[] = {
        {1, "Switch of target"},           {2, "Connection with target"},
        {3, "Setting of baud rate"},       {4, "Request information of target"},
        {5, "Update of target"},           {6, "Verify check of update"},
        {7, "Check of update"},            {8, "Receive of backup data"},
        {9, "Send of backup data"},        {0, "Other processes"},
        {10, "Other processes"},           {12, "Other processes"},
        {-1, "Other processes"}};
    for (const auto& s : steps) EXPECT_STREQ(StepText(s.first), s.second) << s.first;
}

// These are the program's own codes. They overlap with the target's codes below but differ in
// meaning: 0xE2 is a retry error here and a time out there, and 0xE3 the other way round, so a
// code must go to the function of its own side.
TEST(ReportTexts, ErrorCodes)
{
    const std::pair<int, const char*> codes[] = {
        {0x01, "Checksum error!"},
        {0x02, "Verification error!"},
        {0xE0, "Communication error!"},
        {0xE1, ""},
        {0xE2, "Communication retry error!"},
        {0xE3, "Communication timeout error!"},
        {0xE4, "Communication port open error!"},
        {0xE9, "Processing-regulation outside error!"},
        {0x05, "Unknown error!"},
        {0xEA, "Unknown error!"},
        {0xFF, "Unknown error!"}};
    for (const auto& c : codes) EXPECT_STREQ(ErrorText(c.first), c.second) << c.first;
}

// The known range is 0xE0 to 0xEE; 0xEF just above it and 0x00 far below must both fall back to
// the unknown text.
TEST(ReportTexts, TargetCodes)
{
    const std::pair<uint8_t, const char*> codes[] = {
        {0xE0, "(E0)Connection error! (Microcomputer side)"},
        {0xE1, "(E1)Communication mode switchover error! (Microcomputer side)"},
        {0xE2, "(E2)Communication timeout error! (Microcomputer side)"},
        {0xE3, "(E3)Communication retry Error! (Microcomputer side)"},
        {0xE4, "(E4)Error"},
        {0xE5, "(E5)Error"},
        {0xE6, "(E6)Error"},
        {0xE7, "(E7)Error"},
        {0xE8, "(E8)Flash ROM erase error"},
        {0xE9, "(E9)Communication timeout error! (Data writing)"},
        {0xEA, "(EA)Communication retry error! (Data writing)"},
        {0xEB, "(EB)Flash ROM erase error!"},
        {0xEC, "(EC)Flash ROM writing error!"},
        {0xED, "(ED)ROM data writing error!"},
        {0xEE, "(EE)Backup data writing error! (Microcomputer side)"},
        {0x00, "Unknown error! (Microcomputer side)"},
        {0xEF, "Unknown error! (Microcomputer side)"},
        {0xFF, "Unknown error! (Microcomputer side)"}};
    // Converted to int because a uint8_t would be streamed as a character.
    for (const auto& c : codes) EXPECT_STREQ(TargetErrorText(c.first), c.second) << int(c.first);
}

TEST(ReportTexts, LabelsFromThePackageOrTheId)
{
    // A label needs two entries that agree: rowOfTarget leads from the id to a row, and that row
    // holds the name. Here id 3 leads to row 2.
    PackageData package;
    package.targets[2].targetId = 3;
    package.targets[2].name = "SUBMCU";
    package.rowOfTarget[3] = 2;
    EXPECT_EQ(TargetLabel(package, 3), "SUBMCU");
    EXPECT_EQ(TargetLabel(package, 0x103), "SUBMCU");  // only the low 8 bits
    // An id without a row in the package falls back to its decimal number. Two digits are the
    // least width, not a limit, so 7 gives 07 while 200 keeps all three.
    EXPECT_EQ(TargetLabel(package, 7), "ID:07");
    EXPECT_EQ(TargetLabel(package, 0), "ID:00");
    EXPECT_EQ(TargetLabel(package, 200), "ID:200");
}

TEST(ReportTexts, OperatorMessageAndAutomaticLine)
{
    EXPECT_EQ(OperatorReportMessage("ID:07", StepText(StepUpdate), ErrorText(ErrTimeout)),
              "Target : ID:07\nProcess : Update of target\nError : Communication timeout error!\n");
    EXPECT_EQ(AutomaticReportLine(3, "ID:07", StepText(StepUpdate), ErrorText(ErrTimeout)),
              "No[03],Target[ID:07],Process[Update of target],Error[Communication timeout error!]");
    // The longest step text and the longest target text are combined with an eight letter label.
    // The parts add up as 7 for the number, 17 for the target, 39 for the process and 68 for the
    // error, 131 in all.
    const std::string longest = AutomaticReportLine(
        20, "ABCDEFGH", StepText(StepRequestInfo),
        TargetErrorText(0xE1));
    EXPECT_EQ(longest.size(), 131u);
}

}  // namespace
