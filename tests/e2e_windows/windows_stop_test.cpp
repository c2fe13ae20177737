// Ctrl-C under Wine (the signal a terminal sends becomes the console's
// CTRL_C_EVENT): kestrune-cli.exe stops at the next frame boundary with the
// Linux texts and exit code.
#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>

#include "e2e_windows/windows_installation.h"

using ::testing::HasSubstr;

namespace {

class WindowsStop : public WindowsInstallation {};

TEST_F(WindowsStop, CtrlCStopsAtTheNextSafePoint)
{
    BuildTwoTargetPackage(61);
    std::filesystem::copy_file(home.File("package.bin"), Tools("package.bin"));
    std::vector<std::string> slowWrites = TwoTargetProduct;
    // Slow writes keep the update under way while the signal travels. A run that finished first
    // would print "Update completed." and fail the last expectation.
    slowWrites.insert(slowWrites.end(), {"--write-ms", "300"});
    ASSERT_TRUE(product.Start(home, "127.0.29.7", slowWrites)) << ReadWholeFile(home.File("sim.txt"));
    ChildProcess cli;
    ASSERT_TRUE(Start(cli, "kestrune-cli",
                      {"--package", "package.bin", "--link", "ethernet", "--ip", "127.0.29.7", "--check", "sum",
                       "--skip-same", "off", "--backup", "off", "update"},
                      "stopped"));
    // The signal waits until the run has printed "Updating...", because the texts expected below
    // name an interrupted [MAIN] step. Sent during start-up, it would test something else.
    ASSERT_TRUE(WaitForFileText(home.File("stopped.txt"), "Updating...", 120))
        << ReadWholeFile(home.File("stopped.txt"));
    ASSERT_TRUE(cli.Signal(SIGINT));
    // 128 plus the signal number is the shell's convention for a program ended by a signal: SIGINT
    // is 2, so 130 is expected.
    EXPECT_EQ(cli.Wait(120), 128 + SIGINT);
    product.Stop();
    const std::string stopped = LinuxLines(ReadWholeFile(home.File("stopped.txt")));
    EXPECT_THAT(stopped, HasSubstr("kestrune-cli: stopping at the next safe point (again to stop at once)\n"));
    EXPECT_THAT(stopped, HasSubstr("Interrupted while: [MAIN] "));
    EXPECT_THAT(stopped, ::testing::Not(HasSubstr("Update completed.")));
}

}  // namespace
