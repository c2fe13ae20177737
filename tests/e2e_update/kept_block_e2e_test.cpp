// kestrune-cli against kestrune-sim: a run stopped or killed while target
// 01's area is declared keeps the product's parameter block; every later
// run is refused until restore-parameters gives it back or
// discard-parameters moves it aside.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "support/e2e_support.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

// One target is enough here, because what matters is the parameter block kept beside its update.
// The tests interrupt a run once the block is on disk, then check which commands are refused, what
// the files under Work hold and where the block ends up. The image name has to match the file that
// SetUp writes.
const char* const MainOnlyManifest = R"([package]
info_slots   = 3
connect_baud = 0
link_flags   = 0x3
bp = on
pv = on

[target]
id       = 1
name     = MAIN
version  = 01.23
check    = 1
start    = 0x00010000
route    = 01
image    = main.bin
)";

// The fixture holds the expected image and block in memory, so that files and product dumps can be
// compared with them after a run was cut short.
class KeptBlockEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Image and block differ in length and in pattern, so one can't pass for the other in a
        // comparison.
        image = PatternBytes(6000, 5);
        block = PatternBytes(2048, 91);
        ASSERT_TRUE(WriteBytes(home.File("main.bin"), image));
        ASSERT_TRUE(WriteBytes(home.File("settings.bin"), block));
        ASSERT_TRUE(BuildPackage(home, MainOnlyManifest)) << ReadWholeFile(home.File("pack.txt"));
    }

    // A product whose flash erase takes the settings with it.
    void StartProduct(const std::string& address, std::vector<std::string> extra)
    {
        // Since the erase clears the settings, a block found in the product after an update must
        // have been put back by the tool. An empty address makes the product serve the serial link
        // com1 in its home instead of Ethernet.
        std::vector<std::string> options{"--targets", "01", "--target", "01:check=1", "--param-file",
                                         home.File("settings.bin"), "--erase-clears-parameters"};
        options.insert(options.end(), extra.begin(), extra.end());
        ASSERT_TRUE(product.Start(home, address, options)) << ReadWholeFile(home.File("sim.txt"));
    }

    // The backup argument is the word "on" or "off". With --skip-same off the target is written
    // even when the product already has the version, which the repeated updates below rely on.
    std::string Update(const std::string& address, const char* backup) const
    {
        return "--package package.bin --link ethernet --ip " + address + " --check sum --skip-same off --backup " +
               backup + " update";
    }

    // While this file exists a block counts as kept. The tests use it as the sign that updates
    // must be refused, and its absence as the sign that they may run again.
    std::string Mark() const { return home.File("Work/parameter.pending"); }

    TestHome home;
    SimulatedProduct product;
    std::vector<uint8_t> image;
    std::vector<uint8_t> block;
};

TEST_F(KeptBlockEndToEnd, StoppedRunKeepsTheBlockUntilRestoreGivesItBack)
{
    const std::string address = "127.0.12.1";
    // The slower writes leave time for the signal to arrive while the target is still being
    // updated.
    StartProduct(address, {"--write-ms", "300"});

    ChildProcess cli;
    ASSERT_TRUE(StartCli(cli, home, Update(address, "on"), "stopped.txt"));
    // The signal has to wait for this text: sent earlier, it could stop the run before there is a
    // block to keep.
    ASSERT_TRUE(WaitForFileText(home.File("stopped.txt"), "Updating...", 60)) << ReadWholeFile(home.File("stopped.txt"));
    ASSERT_TRUE(cli.Signal(SIGTERM));
    // 143 is 128 + 15, the shell's way of reporting an end by SIGTERM, although the tool stopped
    // in its own time and printed its message first.
    EXPECT_EQ(cli.Wait(60), 143);
    const std::string stopped = ReadWholeFile(home.File("stopped.txt"));
    EXPECT_THAT(stopped, HasSubstr("kestrune-cli: stopping at the next safe point (again to stop at once)\n"));
    EXPECT_THAT(stopped, HasSubstr("Interrupted while: [MAIN] "));
    // The stop must fall in the work on the target itself and not in a step that moves the
    // parameter block.
    EXPECT_THAT(stopped, Not(HasSubstr("Interrupted while: [MAIN] Parameter block")));
    EXPECT_THAT(stopped, HasSubstr("update mode"));
    EXPECT_THAT(stopped, HasSubstr("kept in"));
    // This advice would mislead here, because a plain second update is refused while the block is
    // kept.
    EXPECT_THAT(stopped, Not(HasSubstr("run the update again")));
    ASSERT_TRUE(fs::exists(Mark()));
    // The mark records the link the block came from, port included. The restore further down is
    // measured against it.
    EXPECT_THAT(ReadWholeFile(Mark()), HasSubstr("source=" + address + ":5000"));

    // Refused before anything reaches the product, with the backup off too.
    const size_t heard = product.Transcript().size();
    // The backup is off in this run, yet the refusal must still come: writing on would leave the
    // kept block behind unnoticed.
    const CliResult refused = RunCli(home, Update(address, "off"));
    // Status 10 stands for this refusal, apart from the 1 that the restore over another link
    // returns below.
    EXPECT_EQ(refused.status, 10) << refused.output;
    EXPECT_THAT(refused.output, HasSubstr("restore-parameters"));
    EXPECT_THAT(refused.output, Not(HasSubstr("Summary:")));  // nothing was run to sum up
    EXPECT_THAT(refused.output, HasSubstr("discard-parameters"));
    EXPECT_THAT(refused.output, Not(HasSubstr("Reboot(Update Mode)")));
    // The refusal is said once; nothing started, so nothing "failed".
    EXPECT_THAT(refused.output, Not(HasSubstr("Update Failed!")));
    // The product is still running, so a single message from the tool would have made its
    // transcript longer.
    EXPECT_EQ(product.Transcript().size(), heard);

    // Another address may be another unit of the model: refused, both named, nothing sent.
    const CliResult elsewhere = RunCli(home, "--link ethernet --ip 127.0.12.9 restore-parameters");
    EXPECT_EQ(elsewhere.status, 1) << elsewhere.output;
    EXPECT_THAT(elsewhere.output, HasSubstr("ethernet " + address + ":5000"));
    EXPECT_THAT(elsewhere.output, HasSubstr("ethernet 127.0.12.9:5000"));
    EXPECT_THAT(elsewhere.output, HasSubstr("--to-another-link"));
    // A refused restore leaves the mark in place, so the right one can still follow.
    EXPECT_TRUE(fs::exists(Mark()));
    EXPECT_EQ(product.Transcript().size(), heard);

    // The same address as in the mark is accepted, and no package is named because the block comes
    // from the Work folder.
    const CliResult restored = RunCli(home, "--link ethernet --ip " + address + " restore-parameters");
    EXPECT_EQ(restored.status, 0) << restored.output;
    EXPECT_THAT(restored.output, HasSubstr("back in the product"));
    EXPECT_FALSE(fs::exists(Mark()));
    // Mark and block both go once the product has its settings back, which opens the way for the
    // update that follows.
    EXPECT_FALSE(fs::exists(home.File("Work/parameter.bin")));

    const CliResult again = RunCli(home, Update(address, "on"));
    EXPECT_EQ(again.status, 0) << again.output;
    product.Stop();
    // The block has now been through two rounds, the restore by command and the backup and restore
    // of the second update, and must still match byte for byte.
    EXPECT_EQ(ReadBytes(product.DumpFile("parameter.bin")), block);
}

TEST_F(KeptBlockEndToEnd, KilledBeforeTheRestoreLeavesABlockThatCanBeMovedAside)
{
    const std::string address = "127.0.12.2";
    StartProduct(address, {});

    ChildProcess cli;
    ASSERT_TRUE(StartCli(cli, home, Update(address, "on"), "killed.txt"));
    // The image is written; the run pauses before its check and the restore.
    ASSERT_TRUE(WaitForFileText(home.File("transcript.txt"), "event write 01", 60));
    // SIGKILL can't be caught, so the tool has no chance to save anything now: what is found below
    // was on disk before the signal.
    ASSERT_TRUE(cli.Signal(SIGKILL));
    EXPECT_EQ(cli.Wait(30), 128 + SIGKILL);
    ASSERT_TRUE(fs::exists(Mark()));
    // The copy has to be complete by the time the image is written, because the erase before it
    // has already cleared the product's settings.
    EXPECT_EQ(ReadBytes(home.File("Work/parameter.bin")), block);

    // A new backup at this point would read the cleared settings, so the update is refused even
    // with the backup on.
    const CliResult refused = RunCli(home, Update(address, "on"));
    EXPECT_EQ(refused.status, 10) << refused.output;

    // No link is given: the command works on the files in the home and needs no product.
    const CliResult moved = RunCli(home, "discard-parameters");
    EXPECT_EQ(moved.status, 0) << moved.output;
    EXPECT_FALSE(fs::exists(Mark()));
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(home.File("Kept"))) folders.push_back(entry.path());
    // ASSERT guards the access to folders[0] below, and the count shows that one discard makes one
    // folder.
    ASSERT_EQ(folders.size(), 1u);
    // Moved aside means kept: block and mark are both found together in the new folder.
    EXPECT_EQ(ReadBytes((folders[0] / "parameter.bin").string()), block);
    EXPECT_TRUE(fs::exists(folders[0] / "parameter.pending"));

    const CliResult after = RunCli(home, Update(address, "on"));
    EXPECT_EQ(after.status, 0) << after.output;
    product.Stop();
}

// COM1 names an alias (as a udev rule makes) of unit A's port when the block
// is kept; then the alias leads to unit B's. A restore over COM1 would put A's
// settings into B: refused, B untouched. Unit A by its own device takes them.
TEST_F(KeptBlockEndToEnd, AnAliasThatNowLeadsToAnotherUnitIsRefused)
{
    TestHome otherHome;
    SimulatedProduct other;
    // Unit B's block has the length of A's but another pattern, so a restore into the wrong unit
    // would show in B's dump.
    const std::vector<uint8_t> otherBlock = PatternBytes(2048, 17);
    ASSERT_TRUE(WriteBytes(otherHome.File("settings.bin"), otherBlock));
    StartProduct("", {});
    ASSERT_TRUE(other.Start(otherHome, "", {"--targets", "01", "--param-file", otherHome.File("settings.bin")}))
        << ReadWholeFile(otherHome.File("sim.txt"));
    // The path com1 in a home is itself a link. It is resolved here because the mark and the
    // messages name the device at its end.
    const std::string unitA = fs::canonical(home.File("com1")).string();
    const std::string unitB = fs::canonical(otherHome.File("com1")).string();
    const std::string alias = home.File("com1-alias");
    fs::create_symlink(unitA, alias);
    // The mapping stays the same for the update and the refused restore; what changes between them
    // is where the alias leads.
    const std::vector<std::string> env{"KESTRUNE_COM1=" + alias};

    ChildProcess cli;
    ASSERT_TRUE(StartCli(cli, home,
                         "--package package.bin --link rs232c --port COM1 --check sum --skip-same off --backup on "
                         "update",
                         "killed.txt", env));
    ASSERT_TRUE(WaitForFileText(home.File("transcript.txt"), "event write 01", 120))
        << ReadWholeFile(home.File("killed.txt"));
    ASSERT_TRUE(cli.Signal(SIGKILL));
    EXPECT_EQ(cli.Wait(30), 128 + SIGKILL);
    ASSERT_TRUE(fs::exists(Mark()));
    // The mark must hold the resolved device, not COM1 or the alias. The line break in the pattern
    // keeps /dev/pts/1 from matching /dev/pts/12.
    EXPECT_THAT(ReadWholeFile(Mark()), HasSubstr("device_path=" + unitA + "\n"));

    // Removing a symbolic link leaves its target alone, and it has to go first because
    // create_symlink fails on a name that exists.
    fs::remove(alias);
    fs::create_symlink(unitB, alias);
    const CliResult refused = RunCli(home, "--link rs232c --port COM1 restore-parameters", env);
    EXPECT_EQ(refused.status, 1) << refused.output;
    // The message names the way to the device then and now, so the operator can see that the same
    // alias has moved.
    EXPECT_THAT(refused.output, HasSubstr("COM1 (" + alias + " -> " + unitA + ")"));
    EXPECT_THAT(refused.output, HasSubstr("COM1 (" + alias + " -> " + unitB + ")"));
    EXPECT_THAT(refused.output, Not(HasSubstr("back in the product")));
    EXPECT_TRUE(fs::exists(Mark()));

    // Given by its device path, unit A needs no COM mapping and matches the device in the mark.
    const CliResult restored = RunCli(home, "--link rs232c --port " + unitA + " restore-parameters");
    EXPECT_EQ(restored.status, 0) << restored.output;
    EXPECT_THAT(restored.output, HasSubstr("back in the product"));
    EXPECT_FALSE(fs::exists(Mark()));
    product.Stop();
    other.Stop();
    EXPECT_EQ(ReadBytes(product.DumpFile("parameter.bin")), block);
    // B was never given the block: it still holds its own settings after the refused restore.
    EXPECT_EQ(ReadBytes(other.DumpFile("parameter.bin")), otherBlock);
}

}  // namespace
