#include <gtest/gtest.h>

#include <csignal>

#include "platform/stop_request.h"

#include "recording_front_end.h"

namespace {

class Progress : public ::testing::Test {
protected:
    void SetUp() override
    {
        ControllerState& s = dlg.State();
        // Row 2 holds target 3, so the id must be looked up in the rows and not used as an index.
        FillRow(s.package, 2, 3, "MAIN", 1, 0);
        // With 5 selected below, this gives the "03/05" at the front of the expected lines.
        s.targetsDone = 3;
        s.targetsSelected = 5;
    }
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    RecordingDlg dlg{frontEnd, clock, {}};
};

struct DisplayCase {
    uint8_t targetId;
    RunActivity activity;
    const char* text;
    int showBar;
    int percent;
    const char* shown;
};

// Takes the parameter through WithParamInterface because Progress already derives from Test;
// TestWithParam would bring in a second Test base.
class ProgressDisplay : public Progress, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(ProgressDisplay, BuildsTheStatusText)
{
    const DisplayCase c = GetParam();
    dlg.ShowProgress(c.targetId, c.activity, c.text, c.showBar, c.percent);
    EXPECT_EQ(frontEnd.Only("status:"), std::vector<std::string>{std::string("status:") + c.shown});
}

// Id 0 shows the bare text. An id found in the rows gets the counter and its name in brackets, but
// Switching leaves the name out. An id without a row, such as 7, shows "[ID:07]" instead of
// counter and name. The percentage appears only together with the bar.
INSTANTIATE_TEST_SUITE_P(
    Forms, ProgressDisplay,
    ::testing::Values(DisplayCase{0, RunActivity::Checking, "Checking communication...", 0, 0, "Checking communication..."},
                      DisplayCase{3, RunActivity::Erasing, "Erasing...", 0, 0, "03/05 [MAIN] Erasing..."},
                      DisplayCase{3, RunActivity::Switching, "Switching target...", 0, 0, "03/05 Switching target..."},
                      DisplayCase{7, RunActivity::Verifying, "Verifying...", 0, 0, "[ID:07] Verifying..."},
                      DisplayCase{7, RunActivity::Switching, "Switching target...", 0, 0, "[ID:07] Switching target..."},
                      DisplayCase{25, RunActivity::Erasing, "Erasing...", 0, 0, "[ID:25] Erasing..."},
                      DisplayCase{3, RunActivity::Updating, "Updating...", 1, 50, "03/05 [MAIN] Updating...|bar|50"},
                      // Only 1 shows the bar.
                      DisplayCase{3, RunActivity::Updating, "Updating...", 2, 50, "03/05 [MAIN] Updating..."}));

TEST_F(Progress, OneStatusWindowPerOperation)
{
    dlg.ShowProgress(0, RunActivity::UpdateStart, "Updating start...", 0, 0);
    dlg.ShowProgress(3, RunActivity::Erasing, "Erasing...", 0, 0);
    EXPECT_TRUE(dlg.StatusWindowOpen());
    dlg.CloseStatusWindow();
    dlg.CloseStatusWindow();  // closing twice is harmless
    EXPECT_FALSE(dlg.StatusWindowOpen());
    dlg.ShowProgress(0, RunActivity::UpdateStart, "Updating start...", 0, 0);
    // Two calls share one "open", the second closing adds no event, and the next call opens a new
    // window.
    EXPECT_EQ(frontEnd.events, (std::vector<std::string>{"open", "status:Updating start...",
                                                         "status:03/05 [MAIN] Erasing...", "close", "open",
                                                         "status:Updating start..."}));
}

TEST_F(Progress, WindowClosedByItselfIsOpenedAgain)
{
    dlg.ShowProgress(0, RunActivity::UpdateStart, "Updating start...", 0, 0);
    // The dialog is told that the window is gone, so it must forget it: the next progress opens
    // another, and only that one is closed later.
    dlg.OnStatusWindowClosed();  // Escape in the Status window
    dlg.ShowProgress(0, RunActivity::RebootUpdate, "Reboot(Update Mode)...", 0, 0);
    EXPECT_EQ(frontEnd.Only("open").size(), 2u);
    dlg.CloseStatusWindow();
    EXPECT_EQ(frontEnd.Only("close").size(), 1u);  // the gone window is not closed again
}

TEST_F(Progress, QuietShowsNothing)
{
    dlg.State().statusQuiet = 1;
    dlg.ShowProgress(3, RunActivity::Erasing, "Erasing...", 1, 10);
    EXPECT_TRUE(frontEnd.events.empty());
    EXPECT_FALSE(dlg.StatusWindowOpen());
    // Without automatic mode the station table is not touched either.
    EXPECT_TRUE(dlg.hooks.empty());
}

TEST_F(Progress, AutomaticModeWritesTheStationRecordAndIgnoresQuiet)
{
    dlg.State().automaticMode = 1;
    dlg.State().statusQuiet = 1;
    dlg.ShowProgress(0, RunActivity::RebootNormal, "Reboot(Nomal Mode)...", 0, 0);
    dlg.ShowProgress(3, RunActivity::Updating, "Updating...", 1, 42);
    dlg.ShowProgress(7, RunActivity::Switching, "Switching target...", 0, 0);
    // No Status window, but the lines a terminal prints as an operator's run does.
    EXPECT_EQ(frontEnd.events, (std::vector<std::string>{"status:Reboot(Nomal Mode)...",
                                                         "status:03/05 [MAIN] Updating...|bar|42",
                                                         "status:[ID:07] Switching target..."}));
    EXPECT_FALSE(dlg.StatusWindowOpen());
    // Each call opens the table before it writes. A record holds activity, target and percentage:
    // the first text is cut to 15 characters, and Switching gets a shorter text of its own. Target
    // 3 appears as "03/05 MAIN" without brackets, and the unlisted target 7 as "ID:07->".
    EXPECT_EQ(dlg.hooks, (std::vector<std::string>{"OpenStationTable", "progress:Reboot(Nomal Mo||0", "OpenStationTable",
                                                   "progress:Updating...|03/05 MAIN|42", "OpenStationTable",
                                                   "progress:Switching...|ID:07->|0"}));
}

TEST(WaitSecondsTest, TakesWholeSecondsModulo256)
{
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    CUpdaterDlg dlg(frontEnd, clock, {});
    // 256 modulo 256 is 0, so the clock must not move; the 3 seconds after it then give exactly
    // 3000000 microseconds.
    dlg.WaitSeconds(256);
    EXPECT_EQ(clock.NowMicros(), 0u);
    dlg.WaitSeconds(3);
    EXPECT_EQ(clock.NowMicros(), 3000000u);
}

TEST(WaitSecondsTest, TheWindowAnswersThroughThePauseAndAStopEndsItAtTheNextSlice)
{
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    CUpdaterDlg dlg(frontEnd, clock, {});
    std::vector<uint64_t> pumps;
    frontEnd.onPump = [&] {
        pumps.push_back(clock.NowMicros());
        // The operator answers Yes to the Stop question 1.3 s into the pause.
        if (clock.NowMicros() == 1300000u) RequestStop(SIGINT);
    };
    dlg.WaitSeconds(5);
    const uint64_t ended = clock.NowMicros();
    ClearStopRequest();
    EXPECT_EQ(ended, 1300000u);
    ASSERT_FALSE(pumps.empty());
    uint64_t last = 0;
    for (uint64_t t : pumps) {
        EXPECT_LE(t - last, WaitSliceMillis * 1000u) << t;
        last = t;
    }
}

}  // namespace
