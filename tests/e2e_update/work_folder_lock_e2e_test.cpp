// Two programs on one program folder: the second is refused at its start and
// the first goes on undisturbed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#include "package/station_table.h"
#include "platform/folder_lock.h"
#include "platform/process_identity.h"
#include "support/e2e_support.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The names and files here are used again by the first test: it waits for `[MAIN] Updating
// start...` and compares targets 01 and 02 with main.bin and sub.bin.
const char* const TwoTargetManifest = R"([package]
info_slots = 3
link_flags = 0x3

[target]
id      = 1
name    = MAIN
version = 01.23
start   = 0x00010000
route   = 01
image   = main.bin

[target]
id      = 2
name    = SUB
version = 02.05
start   = 0x00100000
route   = 0102
image   = sub.bin
)";

// The end of the refusal when the holder is not a run of the same programs, as in the station
// test, where the test process itself holds the folder. WaitAdvice is the end when the holder is
// such a run.
const std::string InUseAdvice =
    "; nothing was started. Each installation needs folders of its own: set $KESTRUNE_HOME to separate them.";
const std::string WaitAdvice =
    ", a run of this installation; nothing was started. Wait for it to end, then start again.";

// Looks 50 times a second, so 120 seconds are 6000 looks. It gives up at once when the process has
// ended, since no more text can come. The text is looked for first, so a process that wrote it and
// then ended still counts.
bool WaitForText(ChildProcess& process, const std::string& path, const std::string& text, int seconds)
{
    for (int i = 0; i < seconds * 50; ++i) {
        if (ReadWholeFile(path).find(text) != std::string::npos) return true;
        if (!process.Running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(WorkFolderLockEndToEnd, VersionsBesideARunningUpdateIsRefusedAndTheUpdateCompletes)
{
    TestHome home;
    const std::vector<std::vector<uint8_t>> images = {PatternBytes(6000, 11), PatternBytes(4000, 12)};
    ASSERT_TRUE(WriteBytes(home.File("main.bin"), images[0]));
    ASSERT_TRUE(WriteBytes(home.File("sub.bin"), images[1]));
    ASSERT_TRUE(BuildPackage(home, TwoTargetManifest)) << ReadWholeFile(home.File("pack.txt"));
    const std::string address = "127.0.55.1";
    SimulatedProduct product;
    ASSERT_TRUE(product.Start(home, address, {"--targets", "01,02"})) << ReadWholeFile(home.File("sim.txt"));

    ChildProcess update;
    // The arguments are written out here because the refusal must quote them word for word further
    // down; a change here needs the same change there.
    ASSERT_TRUE(update.Start({KESTRUNE_BUILD_DIR "/src/app/cli/kestrune-cli", "--package", "package.bin", "--link",
                              "ethernet", "--ip", address, "--skip-same", "off", "update"},
                             home.Path(), {"KESTRUNE_HOME=" + home.Path()}, home.File("update.txt")));
    // The images are unpacked and the run is on its way.
    ASSERT_TRUE(WaitForText(update, home.File("update.txt"), "[MAIN] Updating start...", 120))
        << ReadWholeFile(home.File("update.txt"));

    const CliResult versions = RunCli(home, "--package package.bin versions");
    EXPECT_EQ(versions.status, 3) << versions.output;
    // The refusal must come before the package is opened, since unpacking would touch files that
    // the running update is using.
    EXPECT_THAT(versions.output, Not(HasSubstr("Loading of update file")));
    // The holder named is the running update.
    const std::string holder = ReadWholeFile(home.File("Work/.lock"));
    EXPECT_FALSE(holder.empty());
    if (!holder.empty()) {
        // The lock file holds the process id and one closing character, which is cut off so that
        // the id can be used in a /proc path.
        const std::string pid = holder.substr(0, holder.size() - 1);
        // /proc separates the arguments with NUL characters, so only a single word is looked for
        // here. The program's message joins them with spaces.
        EXPECT_THAT(ReadWholeFile("/proc/" + pid + "/cmdline"), HasSubstr("update"));
        // Another run of the same programs: its command is named, and the advice is to wait.
        EXPECT_THAT(versions.output, HasSubstr("The work folder " + home.Path() + "/Work is in use by process " + pid +
                                               " (" KESTRUNE_BUILD_DIR "/src/app/cli/kestrune-cli --package "
                                               "package.bin --link ethernet --ip " +
                                               address + " --skip-same off update)" + WaitAdvice));
        EXPECT_THAT(versions.output, Not(HasSubstr("KESTRUNE_HOME")));
    }
    // An unpacked image is still there, so the refused program did not clear the work folder under
    // the running update.
    EXPECT_TRUE(std::filesystem::exists(home.File("Work/firmdata00.bin")));

    EXPECT_EQ(update.Wait(300), 0);
    const std::string run = ReadWholeFile(home.File("update.txt"));
    EXPECT_THAT(run, HasSubstr("Update completed."));
    EXPECT_THAT(run, Not(HasSubstr("Verification error!")));
    product.Stop();
    EXPECT_EQ(ReadBytes(product.DumpFile("target01.bin")), images[0]);
    EXPECT_EQ(ReadBytes(product.DumpFile("target02.bin")), images[1]);
}

// "kestrune-cli /03" and "kestrune /03" on a station folder that another
// process holds: exit 3, the holder named, the record and the folder untouched.
TEST(WorkFolderLockEndToEnd, SecondStationProcessIsRefusedAndLeavesTheRecord)
{
    TestHome home;
    const std::string station = home.File("03");
    std::filesystem::create_directories(station);
    ASSERT_TRUE(
        WriteBytes(station + "/UpdateInformation03.txt",
                   {'I', 'P',  'A', 'd', 'd', 'r', 'e', 's', 's', ';', '1',  '2', '7', '.', '0', '.', '5', '5', '.',
                    '2', '\n', 'S', 'k', 'i', 'p', ';', 'O', 'F', 'F', '\n', 'D', 'r', 'i', 'v', 'e', ';', '/', '\n'}));
    // The process id in the name keeps test processes running side by side apart. The unlink
    // removes a table left by an earlier process with the same id; if there is none, its failure
    // does not matter.
    const std::string table = "/kestrune-e2e-lock-" + std::to_string(getpid());
    shm_unlink(table.c_str());
    setenv(StationTableNameVariable, table.c_str(), 1);
    CStationTable running;
    ASSERT_EQ(running.Open(), 1);
    // Station 3 is given recognisable values and then copied, so a refused program that reset or
    // rewrote the record would be noticed.
    running.SetStatusText(3, "Updating...");
    running.SetCaption(3, "02/02 SUB 50%");
    running.SetProgress(3, 50);
    const StationRecord before = running.Record(3).value();

    // The lock is held until the end of the test, so each program in the loop meets the same
    // holder: this process, whose id and command line the message must show.
    CFolderLock other;
    ASSERT_EQ(other.Lock(station, RealClock()), FolderLockOutcome::Taken);

    std::vector<std::string> programs{KESTRUNE_BUILD_DIR "/src/app/cli/kestrune-cli"};
    // The Qt program is added only where it was built, so the test also runs in a build without
    // it.
    if (std::filesystem::exists(KESTRUNE_BUILD_DIR "/src/app/qt/kestrune"))
        programs.push_back(KESTRUNE_BUILD_DIR "/src/app/qt/kestrune");
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        ChildProcess refused;
        ASSERT_TRUE(refused.Start({program, "/03"}, home.Path(),
                                  {"KESTRUNE_HOME=" + home.Path(), std::string(StationTableNameVariable) + "=" + table},
                                  home.File("refused.txt")));
        EXPECT_EQ(refused.Wait(60), 3);
        EXPECT_THAT(ReadWholeFile(home.File("refused.txt")),
                    HasSubstr("The station folder " + station + " is in use by process " + std::to_string(getpid()) +
                              " (" + ProcessCommandLine(getpid()) + ")" + InUseAdvice));
        const StationRecord after = running.Record(3).value();
        // All bytes of the record are compared, so a change to a field that the test never set is
        // found too.
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
        // No work folder and no file with "Error" in its name may appear: the refused program must
        // not leave traces in a station that belongs to another process.
        EXPECT_FALSE(std::filesystem::exists(station + "/Work"));
        for (const auto& entry : std::filesystem::directory_iterator(station))
            EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr("Error")));
    }
    // Closing alone would leave the named table in shared memory, and the variable would still
    // point later tests in this process at it.
    running.Close();
    shm_unlink(table.c_str());
    unsetenv(StationTableNameVariable);
}

}  // namespace
