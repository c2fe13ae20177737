// Bad input under Wine gets the clear errors and exit codes it gets on Linux:
// a missing COM port, a port another program holds, a path too long, a work
// folder that cannot be written, a file that is not a package.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "e2e_windows/windows_installation.h"

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

// With this folder the path C:\Tools\...\package.bin has 9 + 300 + 12 = 321 characters, more than
// the 260 of MAX_PATH, and the folder's own name exceeds the 255 bytes Linux file systems usually
// allow.
const std::string LongFolder(300, 'd');

// One row of the table. The output has to contain every entry of texts, in any order, so a message
// with a varying part is given in pieces.
struct BadInput {
    const char* name;
    // Spoils the installation; may start the product.
    std::function<void(class WindowsBadInput&)> prepare;
    std::string arguments;
    int status;
    std::vector<std::string> texts;
};

// The helpers are public because the table's lambdas call them from outside the class; the
// inherited members they use are protected.
class WindowsBadInput : public WindowsInstallation, public ::testing::WithParamInterface<BadInput> {
public:
    // The product has to run first, since home/com1 is its pseudo-terminal. A failed ASSERT here
    // leaves only this helper, not the test that called it.
    void HoldProductPort()
    {
        ASSERT_TRUE(product.Start(home, "", {"--targets", "01,02"})) << ReadWholeFile(home.File("sim.txt"));
        // As the Linux updater holds its port: exclusively.
        held_ = open(home.File("com1").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(held_, 0);
        // Without TIOCEXCL a second open of the terminal would succeed. The lock lasts while the
        // descriptor is open, so held_ stays open until TearDown.
        ASSERT_EQ(ioctl(held_, TIOCEXCL), 0);
    }
    // Leaves the folder readable but without a write bit (mode 0555), so it exists and yet takes
    // no new file. Mode bits do not stop root.
    void CloseWork()
    {
        fs::create_directories(Tools("Work"));
        fs::permissions(Tools("Work"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    }
    // Replaces the good copy, so the file still exists and opens, and the failure comes from its
    // content.
    void WriteNotAPackage() { ASSERT_TRUE(WriteBytes(Tools("package.bin"), PatternBytes(700, 71))); }
    // Gives the owner the write bit back, without which the folder's content could not be deleted.
    // Most cases have no such folder at this path; the error_code form then reports that instead
    // of throwing.
    void TearDown() override
    {
        if (held_ >= 0) close(held_);
        std::error_code ignored;
        fs::permissions(Tools("Work"), fs::perms::owner_all, fs::perm_options::add, ignored);
    }

private:
    // -1 means no port is held; 0 would be a valid descriptor.
    int held_ = -1;
};

TEST_P(WindowsBadInput, IsRefusedWithTheReason)
{
    BuildTwoTargetPackage(72);
    fs::copy_file(home.File("package.bin"), Tools("package.bin"));
    // Runs after the good package is in place: a case with an empty prepare differs from a working
    // call only in its arguments, and NotAPackage can overwrite the copy.
    GetParam().prepare(*this);
    const CliResult run = Cli(GetParam().arguments);
    EXPECT_EQ(run.status, GetParam().status) << run.output;
    for (const std::string& text : GetParam().texts) EXPECT_THAT(run.output, HasSubstr(text));
}

// Failures of the link end with 1, failures of files and folders with 2. The arguments pass
// through Cli, which splits at blanks, so no path here may contain one.
INSTANTIATE_TEST_SUITE_P(
    Wine, WindowsBadInput,
    ::testing::Values(
        BadInput{"MissingComPort",
                 [](WindowsBadInput&) {},
                 "--package package.bin --link rs232c --port COM7 check",
                 1,
                 {"COM7", ": no such device", "Communication check NG!"}},
        BadInput{"PortHeldByAnotherProgram",
                 [](WindowsBadInput& test) { test.HoldProductPort(); },
                 "--package package.bin --link rs232c --port COM1 check",
                 1,
                 {"COM1", ": busy, in use by another program", "Communication check NG!"}},
        BadInput{"PathTooLong",
                 [](WindowsBadInput&) {},
                 "--package C:\\Tools\\" + LongFolder + "\\package.bin versions",
                 2,
                 {"Processing error of open update file!", "C:\\Tools\\" + LongFolder + "\\package.bin: "}},
        BadInput{"WorkFolderNotWritable",
                 [](WindowsBadInput& test) { test.CloseWork(); },
                 "--package package.bin versions",
                 2,
                 {"Processing error of create work directory!", "The work folder C:\\Tools\\Work cannot be written: "}},
        BadInput{"NotAPackage",
                 [](WindowsBadInput& test) { test.WriteNotAPackage(); },
                 "--package package.bin versions",
                 2,
                 {"Processing error of file header reading!"}}),
    [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
