/*
 * Checks what the operator or an automatic station is told when a run ends or fails. The tests
 * build a controller on a RecordingFrontEnd and a virtual clock, set the state flags that choose
 * the mode, make the report calls and compare the records in order. In manual mode a report closes
 * an open status window, beeps and shows a box; in automatic mode it goes to the hooks of
 * RecordingDlg instead. The alertQuiet flag silences the boxes but not the station's own error
 * records.
 */
#include <gtest/gtest.h>

#include "recording_front_end.h"
#include "report/error_codes.h"

namespace {

const std::string Caption = "[VARLO KPLZ_MDX770RQ_R0039]";

struct ResultCase {
    int code;
    const char* box;  // "info:" or "stop:"
    const char* text;
};

class ResultTexts : public ::testing::TestWithParam<ResultCase> {};

TEST_P(ResultTexts, OneBeepThenTheBox)
{
    const ResultCase c = GetParam();
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    CUpdaterDlg dlg(frontEnd, clock, {});
    dlg.ReportResult(c.code);
    // Comparing the whole vector also rules out a second beep, a second box or a "close" for a
    // status window that was not open.
    EXPECT_EQ(frontEnd.events, (std::vector<std::string>{"beep:442:100", c.box + Caption + c.text}));
    EXPECT_EQ(dlg.LastResultCode(), c.code);
}

// Only 0 gets an info box. Codes 8, 9 and -1 share one text, so a value outside the known results
// still produces a message.
INSTANTIATE_TEST_SUITE_P(Codes, ResultTexts,
                         ::testing::Values(ResultCase{0, "info:", "Update completed."},
                                           ResultCase{1, "stop:", "Update Failed!"},
                                           ResultCase{2, "stop:", "File reading error!"},
                                           ResultCase{3, "stop:", "File writing error!"},
                                           ResultCase{4, "stop:", "Update target is not selected!"},
                                           ResultCase{6, "stop:", "Communication error!"},
                                           ResultCase{7, "stop:", "Illegal processing!"},
                                           ResultCase{8, "stop:", "Unknown error!"},
                                           ResultCase{9, "stop:", "Unknown error!"},
                                           ResultCase{-1, "stop:", "Unknown error!"}));

TEST(ResultReport, ModelMessageNamesBothModelCodes)
{
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    CUpdaterDlg dlg(frontEnd, clock, {});
    // The state holds the codes as plain digits and the report puts the M in front, so "0012"
    // appears as M0012.
    dlg.State().productModelCode = "0012";
    dlg.State().package.header.modelCode = "0009";
    dlg.ReportResult(ResultModelMismatch);
    ASSERT_EQ(frontEnd.Only("stop:").size(), 1u);
    EXPECT_EQ(frontEnd.Only("stop:")[0], "stop:" + Caption +
                                             "Model id is different!\n"
                                             " Product     : M0012\n"
                                             " Update file : M0009\n"
                                             "\n"
                                             "Check the update file.");
}

TEST(ResultReport, StatusWindowClosesBeforeTheBeep)
{
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    CUpdaterDlg dlg(frontEnd, clock, {});
    // Opens the status window, so that the message has something to close. Target 0 adds no name
    // or count to the text.
    dlg.ShowProgress(0, RunActivity::UpdateStart, "Updating start...", 0, 0);
    dlg.ShowInfoMessage("Communication check OK.");
    EXPECT_EQ(frontEnd.events, (std::vector<std::string>{"open", "status:Updating start...", "close", "beep:442:100",
                                                         "info:" + Caption + "Communication check OK."}));
    EXPECT_FALSE(dlg.StatusWindowOpen());
}

TEST(ResultReport, AlertQuietShowsNothingAndLeavesTheStatusWindowOpen)
{
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    CUpdaterDlg dlg(frontEnd, clock, {});
    dlg.ShowProgress(0, RunActivity::Checking, "Checking communication...", 0, 0);
    // Set after the window is open. The four calls that follow must neither add an event nor close
    // the window.
    dlg.State().alertQuiet = 1;
    dlg.ShowInfoMessage("x");
    dlg.ShowErrorMessage("y");
    dlg.ReportResult(ResultFailed);
    dlg.ReportError(1, ErrTimeout, StepConnect, 0);
    EXPECT_EQ(frontEnd.events, (std::vector<std::string>{"open", "status:Checking communication..."}));
    EXPECT_TRUE(dlg.StatusWindowOpen());
}

TEST(ResultReport, AutomaticModeRecordsTheWordOnly)
{
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    RecordingDlg dlg(frontEnd, clock, {});
    dlg.State().automaticMode = 1;
    // The station gets one word and not the reason: ResultCompleted becomes SUCCESS,
    // ResultFileWriteError becomes ERROR.
    dlg.ReportResult(ResultCompleted);
    dlg.ReportResult(ResultFileWriteError);
    EXPECT_EQ(dlg.hooks, (std::vector<std::string>{"result:SUCCESS", "result:ERROR"}));
    EXPECT_TRUE(frontEnd.events.empty());
    // A direct alert shows its box in either mode.
    dlg.ShowErrorMessage("Processing error of Open update info file!");
    EXPECT_EQ(frontEnd.Only("stop:").size(), 1u);
}

struct ReportCase {
    int targetId, errorCode, step;
    const char* message;
};

class ErrorReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ErrorReport, OperatorMessage)
{
    const ReportCase c = GetParam();
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    CUpdaterDlg dlg(frontEnd, clock, {});
    // Row 0 gives ID 1 the name MAIN. ID 7 gets no row, so its report falls back to "ID:07".
    FillRow(dlg.State().package, 0, 1, "MAIN", 1, 0);
    dlg.ShowProgress(1, RunActivity::Erasing, "Erasing...", 0, 0);
    // The final 12 is the progress, which the box leaves out; in automatic mode the log entry does
    // carry it.
    dlg.ReportError(c.targetId, c.errorCode, c.step, 12);
    // No target has been selected or finished in this state, hence the 00/00 before the name.
    EXPECT_EQ(frontEnd.events, (std::vector<std::string>{"open", "status:00/00 [MAIN] Erasing...", "close",
                                                         "beep:442:100", std::string("stop:") + Caption + c.message}));
}

// Steps 0 and 12 both read "Other processes", and code 0x05 reads "Unknown error!", so such values
// still give a full message. ID 257 is 0x101, whose low byte 1 finds MAIN.
INSTANTIATE_TEST_SUITE_P(
    Reports, ErrorReport,
    ::testing::Values(
        ReportCase{7, ErrTimeout, StepUpdate,
                   "Target : ID:07\nProcess : Update of target\nError : Communication timeout error!\n"},
        ReportCase{1, ErrComm, StepConnect, "Target : MAIN\nProcess : Connection with target\nError : Communication error!\n"},
        ReportCase{1, 0x05, 0, "Target : MAIN\nProcess : Other processes\nError : Unknown error!\n"},
        ReportCase{1, ErrVerify, 12, "Target : MAIN\nProcess : Other processes\nError : Verification error!\n"},
        // No engine: the target's code reads 0xFF.
        ReportCase{1, ErrTarget, StepUpdate,
                   "Target : MAIN\nProcess : Update of target\nError : Unknown error! (Microcomputer side)\n"},
        // Only the low eight bits of the ID count.
        ReportCase{257, ErrRetry, StepSwitchTarget,
                   "Target : MAIN\nProcess : Switch of target\nError : Communication retry error!\n"}));

// Callers may pass ErrNone: no box, no stored error and no log entry follow in manual or automatic
// mode.
TEST(ErrorReportModes, NoErrorReportsNothingInEitherMode)
{
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    RecordingDlg dlg(frontEnd, clock, {});
    dlg.ReportError(1, ErrNone, StepUpdate, 0);
    dlg.State().automaticMode = 1;
    dlg.ReportError(1, ErrNone, StepUpdate, 0);
    EXPECT_TRUE(frontEnd.events.empty());
    EXPECT_TRUE(dlg.hooks.empty());
}

TEST(ErrorReportModes, AutomaticModeStoresAndLogsTheLineEvenWhenQuiet)
{
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    RecordingDlg dlg(frontEnd, clock, {});
    dlg.State().automaticMode = 1;
    dlg.State().stationNumber = 3;
    dlg.State().alertQuiet = 1;
    // ID 7 has no row, and station 3 is padded to two digits. One report makes two records: the
    // stored line, then the same line in the log together with the target ID and the progress.
    dlg.ReportError(7, ErrTimeout, StepUpdate, 37);
    const std::string line = "No[03],Target[ID:07],Process[Update of target],Error[Communication timeout error!]";
    EXPECT_EQ(dlg.hooks, (std::vector<std::string>{"error:" + line, "log:" + line + "|7|37"}));
    EXPECT_TRUE(frontEnd.events.empty());
}

TEST(ErrorReportModes, TargetCodeComesFromTheEngine)
{
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    CUpdaterDlg dlg(frontEnd, clock, {});
    EXPECT_EQ(dlg.LastTargetErrorCode(), 0xFF);
    // Without an engine the code is 0xFF, while a new engine that has received nothing yields 0.
    // The first is what makes an ErrTarget report read "Unknown error! (Microcomputer side)".
    dlg.networkEngine = std::make_unique<CTargetProtocol>(LinkTcp, clock);
    EXPECT_EQ(dlg.LastTargetErrorCode(), 0);  // nothing received: not an error frame
}

}  // namespace
