/*
 * Checks the version list character for character: a heading, then a row for each filled target,
 * or a fixed sentence when no package is loaded. Two tests fill a PackageData by hand; the last
 * goes through the dialog's button.
 */
#include <gtest/gtest.h>

#include "app/version_list.h"
#include "recording_front_end.h"

namespace {

TEST(VersionList, OneLinePerFilledRowInRowOrder)
{
    PackageData package;
    package.targets[0].targetId = 1;
    package.targets[0].name = "MAIN";
    package.targets[0].versionText = "01.23";
    package.targets[3].targetId = 12;
    package.targets[3].name = "NET";
    package.targets[3].versionText = "02.05";
    package.targets[3].versionLabel = "V2.5.0";
    package.targets[3].imageKind = 3;
    // Row 3 has both a version text and a label, and the label is shown. Names are padded to 12
    // characters, versions to 20.
    EXPECT_EQ(VersionListText(package), "ID:TargetName   Version\r\n"
                                        "01:MAIN         01.23               \r\n"
                                        "12:NET(i)       V2.5.0              \r\n");
}

TEST(VersionList, LongLabelPushesTheVersionRight)
{
    PackageData package;
    package.targets[0].targetId = 20;
    package.targets[0].name = "BOOTLOAD";
    package.targets[0].imageKind = 2;
    package.targets[0].versionLabel = "V1.0.0-build-123456789";  // longer than 20: not cut either
    // BOOTLOAD(ic) fills the 12 characters exactly, so one more letter moves the version right by
    // one.
    EXPECT_EQ(VersionListText(package), "ID:TargetName   Version\r\n"
                                        "20:BOOTLOAD(ic) V1.0.0-build-123456789\r\n");
    package.targets[0].name = "BOOTLOADX";
    EXPECT_EQ(VersionListText(package), "ID:TargetName   Version\r\n"
                                        "20:BOOTLOADX(ic) V1.0.0-build-123456789\r\n");
}

TEST(VersionList, NoPackage)
{
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    CUpdaterDlg dlg(frontEnd, clock, {});
    dlg.OnCommand(ControlId::CheckVersionButton);
    EXPECT_EQ(frontEnd.versionText, "Update file is not selected !");
    EXPECT_EQ(dlg.VersionListText(), "Update file is not selected !");
}

}  // namespace
