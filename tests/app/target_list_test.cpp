/*
 * Checks how the controller turns a package's target table into target boxes, and its options into
 * the Skip and Backup boxes. ShowTargetList reads the link type, operation mode and header from
 * the state, then writes labels, ticks and enabled flags to the dialog model, and selections and
 * key text back to the state. The tests fill the state by hand, so no package file is loaded.
 */
#include <gtest/gtest.h>

#include "recording_front_end.h"

namespace {

using namespace ControlId;

// Four filled rows: RS-232C only, Ethernet by frames and bootloader, both
// links, bootloader only. Rows 4-19 stay empty.
struct TargetListCase {
    const char* name;
    int linkType;
    int operationMode;
    std::array<const char*, 4> labels;
    std::array<bool, 4> selected;
    std::array<bool, 4> enabled;
};

class TargetList : public ::testing::TestWithParam<TargetListCase> {};

TEST_P(TargetList, LabelsAndSelections)
{
    const TargetListCase c = GetParam();
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    CUpdaterDlg dlg(frontEnd, clock, {});
    // Must come before FillRow, since a reset clears the target rows.
    dlg.ResetState();
    ControllerState& s = dlg.State();
    // In the link masks 0x01 is RS-232C, and 0x02 and 0x04 are Ethernet. The image kind sets the
    // label's ending: 0 none, 1 "(b)", 2 "(ic)", 3 "(i)".
    FillRow(s.package, 0, 1, "MAIN", 0x01, 0);
    FillRow(s.package, 1, 12, "NET", 0x06, 3);
    FillRow(s.package, 2, 3, "SUB", 0x03, 1);
    FillRow(s.package, 3, 4, "BT", 0x04, 2);
    s.package.header.modelName = "MDX770RQ";
    s.package.header.packageRevision = "00.01";
    s.package.header.packageKey = 0x4B504C5A;
    s.linkType = c.linkType;
    s.operationMode = c.operationMode;
    dlg.PutControls();

    dlg.ShowTargetList();

    const CDialogModel& m = dlg.Model();
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(m.Control(FirstTargetBox + r).text, c.labels[r]) << "row " << r;
        // The state's selection and the box's tick are checked apart, because they are held in two
        // places and must agree.
        EXPECT_EQ(s.targetSelected[r], c.selected[r]) << "row " << r;
        EXPECT_EQ(m.Control(FirstTargetBox + r).value, c.selected[r] ? 1 : 0) << "row " << r;
        EXPECT_EQ(m.IsEnabled(FirstTargetBox + r), c.enabled[r]) << "row " << r;
    }
    // Unfilled rows have an empty label, unlike a filled row that the link can't reach, which
    // shows "--:-----".
    for (int r = 4; r < MaxTargets; ++r) {
        EXPECT_EQ(m.Control(FirstTargetBox + r).text, "");
        EXPECT_FALSE(s.targetSelected[r]);
        EXPECT_FALSE(m.IsEnabled(FirstTargetBox + r));
    }
    EXPECT_EQ(s.packageKeyText, "4B504C5A");
    EXPECT_EQ(m.Control(ModelNameEdit).text, "MDX770RQ");
    EXPECT_EQ(m.Control(RevisionEdit).text, "00.01");
}

constexpr bool T = true, F = false;

// Rows 0 and 2 have bit 0x01 and are offered on RS-232C; on Ethernet row 2 stays, because 0x03 &
// 0x06 is 0x02. On these two links both modes tick the reachable rows, but only Select mode
// enables them for the operator.
INSTANTIATE_TEST_SUITE_P(
    Links, TargetList,
    ::testing::Values(
        TargetListCase{"SerialAll", LinkRS232C, OperationModeAll, {"01:MAIN", "--:-----", "03:SUB(b)", "--:-----"},
                       {T, F, T, F}, {F, F, F, F}},
        TargetListCase{"SerialSelect", LinkRS232C, OperationModeSelect,
                       {"01:MAIN", "--:-----", "03:SUB(b)", "--:-----"}, {T, F, T, F}, {T, F, T, F}},
        TargetListCase{"EthernetAll", LinkEthernet, OperationModeAll,
                       {"--:-----", "12:NET(i)", "03:SUB(b)", "04:BT(ic)"}, {F, T, T, T}, {F, F, F, F}},
        TargetListCase{"EthernetSelect", LinkEthernet, OperationModeSelect,
                       {"--:-----", "12:NET(i)", "03:SUB(b)", "04:BT(ic)"}, {F, T, T, T}, {F, T, T, T}},
        // Another link writes nothing, yet All mode ticks every labelled row.
        TargetListCase{"Ieee1394All", LinkIEEE1394, OperationModeAll,
                       {"01:MAIN", "12:NET(i)", "03:SUB(b)", "04:BT(ic)"}, {T, T, T, T}, {F, F, F, F}},
        TargetListCase{"Ieee1394Select", LinkIEEE1394, OperationModeSelect,
                       {"01:MAIN", "12:NET(i)", "03:SUB(b)", "04:BT(ic)"}, {F, F, F, F}, {F, F, F, F}}),
    [](const ::testing::TestParamInfo<TargetListCase>& p) { return std::string(p.param.name); });

TEST(TargetListKey, EmptyModelNameMeansNoPackage)
{
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    CUpdaterDlg dlg(frontEnd, clock, {});
    dlg.ResetState();
    // A key is present, yet without a model name its text is cleared, so the stale value cannot
    // remain. Once the name is set, 0x1234 is shown as eight hex digits, 00001234.
    dlg.State().package.header.packageKey = 0x1234;
    dlg.State().packageKeyText = "stale";
    dlg.ShowTargetList();
    EXPECT_EQ(dlg.State().packageKeyText, "");
    dlg.State().package.header.modelName = "M";
    dlg.ShowTargetList();
    EXPECT_EQ(dlg.State().packageKeyText, "00001234");
}

struct OptionsCase {
    int automaticMode;
    int skipOption, backupOption, infoSkip;
    bool skip, backup;
};

class PackageOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(PackageOptions, SetTheOptionBoxes)
{
    const OptionsCase c = GetParam();
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    CUpdaterDlg dlg(frontEnd, clock, {});
    ControllerState& s = dlg.State();
    s.automaticMode = c.automaticMode;
    s.package.header.skipOption = c.skipOption;
    s.package.header.backupOption = c.backupOption;
    s.infoSkip = c.infoSkip;
    // Both start from the opposite of the expected value, so an ApplyPackageOptions that wrote
    // nothing would fail.
    s.skipSameVersion = !c.skip;
    s.backupParameters = !c.backup;
    dlg.PutControls();
    dlg.ApplyPackageOptions();
    EXPECT_EQ(s.skipSameVersion, c.skip);
    EXPECT_EQ(s.backupParameters, c.backup);
    EXPECT_EQ(dlg.Model().Control(SkipBox).value, c.skip ? 1 : 0);
    EXPECT_EQ(dlg.Model().Control(BackupBox).value, c.backup ? 1 : 0);
}

// In manual mode the header decides alone: the second case has infoSkip 1 but skipOption 0, and
// skip ends false. The fourth case has the same inputs in automatic mode and ends with skip true
// and backup false.
INSTANTIATE_TEST_SUITE_P(Modes, PackageOptions,
                         ::testing::Values(OptionsCase{0, 1, 0, 0, true, false}, OptionsCase{0, 0, 1, 1, false, true},
                                           OptionsCase{0, 1, 1, 0, true, true},
                                           // Automatic: Skip of the information file, never a backup.
                                           OptionsCase{1, 0, 1, 1, true, false},
                                           OptionsCase{1, 1, 1, 0, false, false}));

}  // namespace
