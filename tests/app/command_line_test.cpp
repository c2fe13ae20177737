/*
 * Checks how the dialog turns its start arguments into an automatic run. The parameterised suite
 * calls ParseCommandLine alone and reads the two state fields it sets; the other tests go through
 * OnInitDialog and look at what the recording dialog and front end noted down. Parsing and range
 * checking are separate steps: the parser takes station 99, the start-up refuses it.
 */
#include <gtest/gtest.h>

#include "app/updater_texts.h"
#include "recording_front_end.h"

namespace {

struct CommandLineCase {
    std::vector<std::string> arguments;
    int automaticMode;
    int stationNumber;
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, SetsAutomaticModeAndStation)
{
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    CUpdaterDlg dlg(frontEnd, clock, GetParam().arguments);
    dlg.State().automaticMode = 7;  // must be cleared
    dlg.ParseCommandLine();
    EXPECT_EQ(dlg.State().automaticMode, GetParam().automaticMode);
    EXPECT_EQ(dlg.State().stationNumber, GetParam().stationNumber);
}

// The first argument must be a slash and exactly two characters. Reading stops at the first
// non-digit, so "/7x" gives station 7, while "/0A" gives 0 and leaves automatic mode off. Later
// arguments do not count: "/05" wins over "/07", and a leading "x" hides "/07".
INSTANTIATE_TEST_SUITE_P(Arguments, CommandLine,
                         ::testing::Values(CommandLineCase{{}, 0, 0}, CommandLineCase{{"/00"}, 0, 0},
                                           CommandLineCase{{"/1"}, 0, 0}, CommandLineCase{{"/123"}, 0, 0},
                                           CommandLineCase{{"-01"}, 0, 0}, CommandLineCase{{"/0A"}, 0, 0},
                                           CommandLineCase{{"/01"}, 1, 1}, CommandLineCase{{"/20"}, 1, 20},
                                           CommandLineCase{{"/7x"}, 1, 7}, CommandLineCase{{"/99"}, 1, 99},
                                           CommandLineCase{{"/05", "/07"}, 1, 5},
                                           CommandLineCase{{"x", "/07"}, 0, 0}));

// A station the table has no record for is refused before anything can
// address the station table, and the dialog ends.
TEST(CommandLineStation, OutOfRangeIsRefusedWithoutTouchingTheStationTable)
{
    for (const char* argument : {"/99", "/21", "/-1"}) {
        RecordingFrontEnd frontEnd;
        CVirtualClock clock;
        RecordingDlg dlg(frontEnd, clock, {argument});
        dlg.OnInitDialog();
        EXPECT_TRUE(dlg.StationRefused()) << argument;
        EXPECT_TRUE(dlg.Ended()) << argument;
        // No hook at all, so not even the closing of the station table may run on this way out.
        EXPECT_TRUE(dlg.hooks.empty()) << argument;
        ASSERT_EQ(frontEnd.Only("stop:").size(), 1u) << argument;
        EXPECT_NE(frontEnd.Only("stop:")[0].find("Station number out of range!"), std::string::npos);
    }
}

TEST(CommandLineStation, AutomaticStartRunsTheAutomaticHookAndQuits)
{
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    RecordingDlg dlg(frontEnd, clock, {"/03"});
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.Model().title, "VARLO Quillmark 3 Version B010 (REBOOT)  <Factory Mode>");
    // Must stop the test here, since front() and back() on an empty vector are undefined.
    ASSERT_FALSE(dlg.hooks.empty());
    EXPECT_EQ(dlg.hooks.front(), "RunAutomatic");
    // The hook left the dialog open, so the start-up quits itself; the
    // default package is not loaded after the automatic run.
    EXPECT_TRUE(dlg.Ended());
    EXPECT_EQ(dlg.hooks.back(), "CloseStationTable");
    EXPECT_TRUE(dlg.State().packagePath.empty());
}

}  // namespace
