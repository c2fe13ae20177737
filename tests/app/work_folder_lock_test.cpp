// One process per work folder: a start-up that meets another process on its
// work folder is refused before it loads or deletes anything.
#include <gtest/gtest.h>

#include "platform/process_identity.h"

#include <filesystem>
#include <unistd.h>

#include "app/updater_app.h"
#include "platform/folder_lock.h"
#include "platform/process_identity.h"
#include "recording_front_end.h"
#include "support/holder_command.h"
#include "support/package_bytes.h"
#include "temp_folder.h"

namespace {

PackageRecipe OneTarget()
{
    PackageRecipe recipe;
    recipe.images = {PackageImage{}};
    return recipe;
}

class WorkFolderLock : public ::testing::Test {
protected:
    void SetUp() override { WritePackageFile(folder.File("KPLZ_MDX770RQ_R0039.bin"), OneTarget()); }
    std::string Work() const { return folder.File("Work"); }

    TempProgramFolder folder;
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
};

TEST_F(WorkFolderLock, StartBesideAnotherProcessIsRefusedAndTouchesNothing)
{
    // The other process's images in the shared work folder.
    std::filesystem::create_directory(Work());
    std::filesystem::copy_file(folder.File("KPLZ_MDX770RQ_R0039.bin"), Work() + "/firmdata00.bin");
    const auto imageBefore = std::filesystem::file_size(Work() + "/firmdata00.bin");
    CFolderLock other;
    ASSERT_EQ(other.Lock(Work(), clock), FolderLockOutcome::Taken);

    CUpdaterApp app(frontEnd, clock, {});
    app.InitInstance();
    CUpdaterDlg& dlg = *app.Dialog();
    EXPECT_TRUE(dlg.FolderRefused());
    EXPECT_TRUE(dlg.Ended());
    EXPECT_TRUE(frontEnd.Only("modal").empty());
    EXPECT_TRUE(frontEnd.Only("status:").empty());  // no load began
    EXPECT_TRUE(dlg.State().packagePath.empty());
    EXPECT_EQ(clock.NowMicros(), 0u);  // and no Quit
    ASSERT_EQ(frontEnd.Only("stop:").size(), 1u);
    // The holder is a program of this installation (here: this test's own),
    // named with its command line; the advice is to wait, not to move folders.
    EXPECT_EQ(frontEnd.Only("stop:")[0],
              "stop:[VARLO KPLZ_MDX770RQ_R0039]The work folder " + Work() + " is in use by process " +
                  std::to_string(getpid()) + CommandInParentheses(getpid()) +
                  ", a run of this installation; nothing was started. Wait for it to end, then start again.");
    EXPECT_EQ(std::filesystem::file_size(Work() + "/firmdata00.bin"), imageBefore);
}

TEST_F(WorkFolderLock, HeldFromStartThroughQuitWhichLeavesTheLockFile)
{
    // No work folder yet: the start-up makes it to hold the lock there.
    CUpdaterApp app(frontEnd, clock, {});
    app.InitInstance();
    CUpdaterDlg& dlg = *app.Dialog();
    ASSERT_FALSE(dlg.FolderRefused());
    ASSERT_FALSE(dlg.Ended());
    ASSERT_TRUE(std::filesystem::exists(Work() + "/firmdata00.bin"));

    CFolderLock second;
    EXPECT_EQ(second.Lock(Work(), clock), FolderLockOutcome::Held);
    dlg.Quit();
    EXPECT_FALSE(std::filesystem::exists(Work() + "/firmdata00.bin"));
    // The images are gone, the lock is not: the process still lives.
    EXPECT_TRUE(std::filesystem::exists(Work() + "/.lock"));
    EXPECT_EQ(second.Lock(Work(), clock), FolderLockOutcome::Held);
    EXPECT_EQ(second.HolderPid(), getpid());
}

// A lock file that cannot be taken in a work folder that can be written
// refuses the start as another process would: nothing loaded, the reason and
// the mend named.
TEST_F(WorkFolderLock, LockFileThatCannotBeTakenRefusesTheStart)
{
    std::filesystem::create_directories(Work() + "/.lock");
    CUpdaterApp app(frontEnd, clock, {});
    app.InitInstance();
    CUpdaterDlg& dlg = *app.Dialog();
    EXPECT_TRUE(dlg.FolderRefused());
    EXPECT_TRUE(dlg.Ended());
    EXPECT_TRUE(frontEnd.Only("status:").empty());
    ASSERT_EQ(frontEnd.Only("stop:").size(), 1u);
    EXPECT_EQ(frontEnd.Only("stop:")[0], "stop:[VARLO KPLZ_MDX770RQ_R0039]The work folder " + Work() +
                                             " cannot be locked against a second process; nothing was started. " +
                                             Work() + "/.lock is a directory, not a lock file; remove it (rm -r '" +
                                             Work() + "/.lock').");
    EXPECT_FALSE(std::filesystem::exists(Work() + "/firmdata00.bin"));
}

}  // namespace
