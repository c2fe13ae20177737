#include <gtest/gtest.h>

#include "app/station_progress.h"

namespace {

struct ShortCase {
    const char* text;
    const char* shortForm;
};

class ShortForms : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortForms, ByFirstLetters) { EXPECT_EQ(StationShortForm(GetParam().text), GetParam().shortForm); }

INSTANTIATE_TEST_SUITE_P(
    Texts, ShortForms,
    ::testing::Values(ShortCase{"Loading of update file...", "Loading file..."},
                      ShortCase{"Loading of update info file...", "Loading file..."},
                      ShortCase{"Reboot(Update Mode)...", "Reboot update"},
                      ShortCase{"Reboot(Bootloader Mode)...", "Reboot Bld Mode"},
                      ShortCase{"Reboot(Application Mode)...", "Reboot Apl Mode"},
                      ShortCase{"Checking communication...", "Check comm."},
                      ShortCase{"Backup of product parameter...", "Backup para."},
                      ShortCase{"Writing of product parameter...", "Writing para."},
                      ShortCase{"Updating start...", "Updating..."},
                      ShortCase{"Updating(image + cne)...", "Updating..."},
                      ShortCase{"Pass update. (The same version.)", "Pass update"},
                      ShortCase{"Verifying...", "Verifying..."}, ShortCase{"Switching target...", "Switching..."},
                      // No rule: unchanged.
                      ShortCase{"Erasing...", "Erasing..."}, ShortCase{"Request Version...", "Request Version..."},
                      ShortCase{"Reboot(Nomal Mode)...", "Reboot(Nomal Mode)..."},
                      ShortCase{"Reboot(Initialize Backup)...", "Reboot(Initialize Backup)..."},
                      ShortCase{"Passing", "Passing"}, ShortCase{"", ""}));

TEST(StationCaptionTest, NamesTheTarget)
{
    PackageData package;
    package.targets[0].targetId = 2;
    package.targets[0].name = "AUDIO";
    package.rowOfTarget[2] = 0;
    EXPECT_EQ(StationCaption(package, 0, "Erasing...", 1, 4), "");
    EXPECT_EQ(StationCaption(package, 2, "Erasing...", 1, 4), "01/04 AUDIO");
    EXPECT_EQ(StationCaption(package, 2, "Switching target...", 1, 4), "AUDIO->");
    EXPECT_EQ(StationCaption(package, 9, "Erasing...", 1, 4), "ID:09");
    EXPECT_EQ(StationCaption(package, 9, "Switching target...", 1, 4), "ID:09->");
}

}  // namespace
