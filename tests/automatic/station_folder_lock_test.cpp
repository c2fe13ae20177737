// A second process on a station's folder is refused before it reads the
// update information, and leaves the station's record to the one running.
#include <gtest/gtest.h>

#include "platform/process_identity.h"

#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "automatic/station_fixture.h"
#include "support/holder_command.h"
#include "platform/folder_lock.h"
#include "platform/process_identity.h"

namespace {

class StationFolderLock : public StationFixture {};

TEST_F(StationFolderLock, SecondProcessOnAStationIsRefusedAndLeavesItsRecord)
{
    // The information file is there so that a run the lock failed to stop would have something to
    // read and act on, and the checks below would show its traces.
    WriteFile(StationFolder(3) + "/UpdateInformation03.txt", "IPAddress;127.0.0.1\r\nSkip;OFF\r\nDrive;" + home_ +
                                                                 "\r\n");
    // The running station's record, mid-run.
    CStationTable running;
    // Opened before Record(3) is called, because that helper opens the table read-only and hands
    // back an all-zero record when it cannot.
    ASSERT_EQ(running.Open(), 1);
    running.SetStatusText(3, "Updating...");
    running.SetCaption(3, "01/02 MAIN");
    running.SetErrorText(3, "kept");
    running.SetProgress(3, 42);
    const StationRecord before = Record(3);

    CVirtualClock clock;
    CFolderLock other;
    // The lock is held through a second CFolderLock in this same process, so the dialog must be
    // refused even though the holder's process ID equals its own. It has to be taken before
    // OnInitDialog, where the refusal is decided.
    ASSERT_EQ(other.Lock(StationFolder(3), clock), FolderLockOutcome::Taken);

    QuietFrontEnd frontEnd;
    StationDlg dlg(frontEnd, clock, {"/03"});
    dlg.OnInitDialog();
    EXPECT_TRUE(dlg.FolderRefused());
    EXPECT_TRUE(dlg.Ended());
    EXPECT_EQ(dlg.LastResultCode(), -1);
    EXPECT_EQ(dlg.boxes, std::vector<std::string>{"[VARLO KPLZ_MDX770RQ_R0039] The station folder " +
                                                  StationFolder(3) + " is in use by process " +
                                                  std::to_string(getpid()) + CommandInParentheses(getpid()) +
                                                  ", a run of this installation; nothing was started. Wait for "
                                                  "it to end, then start again."});
    const StationRecord after = Record(3);
    // Comparing the raw bytes also catches a write behind a text's terminator, which comparing the
    // texts would miss.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_TRUE(LogFiles(3).empty());
    EXPECT_FALSE(std::filesystem::exists(StationFolder(3) + "/Work"));
}

TEST_F(StationFolderLock, EachStationLocksOnlyItsOwnFolder)
{
    CVirtualClock clock;
    // Another station, an interactive process and the program folder itself, all held.
    std::filesystem::create_directories(StationFolder(4));
    std::filesystem::create_directories(StationFolder(5));
    std::filesystem::create_directories(home_ + "/Work");
    CFolderLock station4, interactive, program;
    // The program folder is the parent of station 5's folder, so its lock must not reach down into
    // the folders below it.
    ASSERT_EQ(station4.Lock(StationFolder(4), clock), FolderLockOutcome::Taken);
    ASSERT_EQ(interactive.Lock(home_ + "/Work", clock), FolderLockOutcome::Taken);
    ASSERT_EQ(program.Lock(home_, clock), FolderLockOutcome::Taken);

    QuietFrontEnd frontEnd;
    StationDlg dlg(frontEnd, clock, {"/05"});
    dlg.OnInitDialog();  // no information file: it runs, and fails on its own
    EXPECT_FALSE(dlg.FolderRefused());
    EXPECT_EQ(dlg.LastResultCode(), 2);
    CFolderLock station5;
    // The run has ended, but dlg is still in scope and keeps its folder locked, so a new lock on
    // it is refused.
    EXPECT_EQ(station5.Lock(StationFolder(5), clock), FolderLockOutcome::Held);
}

}  // namespace
