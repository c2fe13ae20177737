/*
 * Checks which controls the dialog enables, and which state values it corrects, for a given
 * package header and link. The state is set by hand, PutControls carries it into the dialog model,
 * and UpdateControlStates then settles both; the tests read the result from the state and the
 * model. One table covers each combination of allowed and previously selected link, and the
 * fixture tests cover package options, a missing package, the closing of all controls and a click
 * on a link radio.
 */
#include <gtest/gtest.h>

#include "recording_front_end.h"

namespace {

using namespace ControlId;

// The link that UpdateControlStates leaves for every linkFlags value and
// every link selected before, and which radios it enables.
struct LinkCase {
    // A bit mask: 1 allows RS-232C, 2 ETHERNET and 4 IEEE1394, so 5 allows the first and the last.
    uint32_t linkFlags;
    int before;
    int after;
};

class LinkCorrection : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkCorrection, MovesToAnAllowedLink)
{
    const LinkCase c = GetParam();
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    CUpdaterDlg dlg(frontEnd, clock, {});
    dlg.ResetState();
    dlg.State().package.header.linkFlags = c.linkFlags;
    dlg.State().linkType = c.before;
    // Has to come before UpdateControlStates, so that the radios show the earlier link and not the
    // one left from the reset.
    dlg.PutControls();

    dlg.UpdateControlStates();

    EXPECT_EQ(dlg.State().linkType, c.after);
    const CDialogModel& m = dlg.Model();
    EXPECT_EQ(m.RadioIndex(RadioRs232c, 3), c.after);
    EXPECT_EQ(m.IsEnabled(RadioRs232c), (c.linkFlags & 1) != 0);
    EXPECT_EQ(m.IsEnabled(RadioEthernet), (c.linkFlags & 2) != 0);
    EXPECT_EQ(m.IsEnabled(RadioIeee1394), (c.linkFlags & 4) != 0);
    // The port and address controls follow the link finally selected, not the mask. With flags 3
    // and ETHERNET selected, the RS-232C radio is open but its port and baud lists are closed.
    EXPECT_EQ(m.IsEnabled(PortList), c.after == LinkRS232C);
    EXPECT_EQ(m.IsEnabled(BaudList), c.after == LinkRS232C);
    EXPECT_EQ(m.IsEnabled(IpAddress), c.after == LinkEthernet);
    EXPECT_EQ(m.IsEnabled(PortEdit), c.after == LinkEthernet);
}

constexpr int N = LinkNone, R = LinkRS232C, E = LinkEthernet, I = LinkIEEE1394;

// The results follow a ring: no link moves to RS-232C, and a link that is not allowed moves on
// from RS-232C to ETHERNET, to IEEE1394 and back to RS-232C until one is allowed. With flags 2,
// IEEE1394 goes to RS-232C and then to ETHERNET. An allowed link is kept, and flags 0 end at no
// link.
INSTANTIATE_TEST_SUITE_P(
    AllFlags, LinkCorrection,
    ::testing::Values(
        // linkFlags 0: nothing allowed.
        LinkCase{0, N, N}, LinkCase{0, R, N}, LinkCase{0, E, N}, LinkCase{0, I, N},
        // 1: RS-232C only; ETHERNET passes through IEEE1394 to RS-232C.
        LinkCase{1, N, R}, LinkCase{1, R, R}, LinkCase{1, E, R}, LinkCase{1, I, R},
        LinkCase{2, N, E}, LinkCase{2, R, E}, LinkCase{2, E, E}, LinkCase{2, I, E},
        LinkCase{3, N, R}, LinkCase{3, R, R}, LinkCase{3, E, E}, LinkCase{3, I, R},
        LinkCase{4, N, I}, LinkCase{4, R, I}, LinkCase{4, E, I}, LinkCase{4, I, I},
        // 5: ETHERNET not allowed becomes IEEE1394, which is.
        LinkCase{5, N, R}, LinkCase{5, R, R}, LinkCase{5, E, I}, LinkCase{5, I, I},
        // 6: RS-232C not allowed becomes ETHERNET.
        LinkCase{6, N, E}, LinkCase{6, R, E}, LinkCase{6, E, E}, LinkCase{6, I, I},
        LinkCase{7, N, R}, LinkCase{7, R, R}, LinkCase{7, E, E}, LinkCase{7, I, I}));

// Starts from a loaded package with two filled rows, 0 and 1, for targets 1 and 2. The rows after
// them stay empty, which the Select mode test relies on.
class ControlStates : public ::testing::Test {
protected:
    void SetUp() override
    {
        dlg.ResetState();
        ControllerState& s = dlg.State();
        FillRow(s.package, 0, 1, "MAIN", 1, 0);
        FillRow(s.package, 1, 2, "SUB", 1, 0);
        s.package.header.modelName = "MDX770RQ";
        dlg.ShowTargetList();
        dlg.UpdateControlStates();
        frontEnd.events.clear();
    }
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    CUpdaterDlg dlg{frontEnd, clock, {}};
};

TEST_F(ControlStates, OptionsOffClearTheirValuesAndDisableTheirControls)
{
    ControllerState& s = dlg.State();
    // These three values need options that the header does not offer here, so the update has to
    // take them back, in the state as well as in the controls.
    s.operationMode = OperationModeSelect;
    s.skipSameVersion = true;
    s.backupParameters = true;
    dlg.PutControls();
    dlg.UpdateControlStates();
    EXPECT_EQ(s.operationMode, OperationModeAll);
    EXPECT_FALSE(s.skipSameVersion);
    EXPECT_FALSE(s.backupParameters);
    const CDialogModel& m = dlg.Model();
    for (int id : {RadioAll, RadioSelect, SkipBox, BackupBox}) EXPECT_FALSE(m.IsEnabled(id)) << id;
    EXPECT_EQ(m.Control(SkipBox).value, 0);
    EXPECT_EQ(m.RadioIndex(RadioAll, 2), OperationModeAll);
    // A package is loaded: check mode, Check Version and Update are open.
    for (int id : {RadioVerify, RadioSum, CheckVersionButton, UpdateButton, CheckCommButton, QuitButton,
                   PackagePathEdit, SelectButton})
        EXPECT_TRUE(m.IsEnabled(id)) << id;
}

TEST_F(ControlStates, OptionsOnKeepValuesAndSelectModeOpensFilledRows)
{
    ControllerState& s = dlg.State();
    // The same three values as in the test before; only these header options differ, so they alone
    // decide whether the values survive.
    s.package.header.multiSelectOption = 1;
    s.package.header.skipOption = 1;
    s.package.header.backupOption = 1;
    s.operationMode = OperationModeSelect;
    s.skipSameVersion = true;
    s.backupParameters = true;
    dlg.PutControls();
    dlg.UpdateControlStates();
    EXPECT_EQ(s.operationMode, OperationModeSelect);
    EXPECT_TRUE(s.skipSameVersion);
    EXPECT_TRUE(s.backupParameters);
    const CDialogModel& m = dlg.Model();
    for (int id : {RadioAll, RadioSelect, SkipBox, BackupBox, FirstTargetBox, FirstTargetBox + 1})
        EXPECT_TRUE(m.IsEnabled(id)) << id;
    EXPECT_FALSE(m.IsEnabled(FirstTargetBox + 2));  // empty row
}

TEST_F(ControlStates, NoPackageKeepsUpdateAndCheckVersionClosed)
{
    // The key text decides whether a package counts as loaded. The target rows are still filled
    // here and must not be enough to open Update.
    dlg.State().packageKeyText.clear();
    dlg.PutControls();
    dlg.UpdateControlStates();
    for (int id : {RadioVerify, RadioSum, CheckVersionButton, UpdateButton})
        EXPECT_FALSE(dlg.Model().IsEnabled(id)) << id;
    // Checking the communication needs no package.
    EXPECT_TRUE(dlg.Model().IsEnabled(CheckCommButton));
}

TEST_F(ControlStates, DisableAllControlsLeavesNothingEnabled)
{
    dlg.DisableAllControls();
    for (const DialogControl& c : dlg.Model().Controls()) {
        // Ok and Cancel are left out of the rule, so nothing is checked about them.
        if (c.id != Ok && c.id != Cancel) {
            EXPECT_FALSE(c.enabled) << c.id;
        }
    }
}

TEST_F(ControlStates, LinkClickMovesPortAndAddressControls)
{
    CDialogModel& m = dlg.Model();
    // Does what the click itself would do to the radio group; the command then reads the selected
    // link from the model.
    m.SetRadioIndex(RadioRs232c, 3, LinkEthernet);
    dlg.OnCommand(RadioEthernet);
    EXPECT_EQ(dlg.State().linkType, LinkEthernet);
    EXPECT_FALSE(m.IsEnabled(PortList));
    EXPECT_FALSE(m.IsEnabled(BaudList));
    EXPECT_TRUE(m.IsEnabled(IpAddress));
    EXPECT_TRUE(m.IsEnabled(PortEdit));
    // The target list follows the link: both rows are RS-232C only.
    EXPECT_EQ(m.Control(FirstTargetBox).text, "--:-----");

    m.SetRadioIndex(RadioRs232c, 3, LinkIEEE1394);
    dlg.OnCommand(RadioIeee1394);
    // IEEE1394 uses neither a serial port nor a network address, so all four controls close.
    for (int id : {PortList, BaudList, IpAddress, PortEdit}) EXPECT_FALSE(m.IsEnabled(id)) << id;
}

}  // namespace
