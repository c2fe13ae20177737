// How much kestrune-cli says of an update: --quiet, the default, --verbose,
// and the transfer line a terminal gets, against kestrune-sim.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/e2e_support.h"
#include "support/manifests.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The package under test has the two targets of MainAndSubRows, and the empty line at the end of
// the raw string parts the [package] section from their rows. The tests build it in a home of
// their own, start a product that matches it and compare what the tool prints at different levels
// of detail.
const std::string TwoTargetManifest = std::string(R"([package]
info_slots   = 3
connect_baud = 0
link_flags   = 0x3

)") + MainAndSubRows;

// SetUp makes main.bin this long and the expected lines are built from the same constant, so a
// change here keeps both in step.
constexpr size_t ImageSize = 3000;  // MAIN's

// GoogleTest makes a new fixture object for every test, so home, package and product are never
// shared between tests.
class CliOutputEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The images are written before the package is built from them. If an ASSERT fails in
        // SetUp, GoogleTest doesn't run the test body.
        ASSERT_TRUE(WriteBytes(home.File("main.bin"), PatternBytes(ImageSize, 7)));
        ASSERT_TRUE(WriteBytes(home.File("sub.bin"), PatternBytes(2000, 8)));
        ASSERT_TRUE(BuildPackage(home, TwoTargetManifest)) << ReadWholeFile(home.File("pack.txt"));
    }

    // Each test passes an address of its own, so that tests running side by side don't meet on one
    // port.
    void StartProduct(const std::string& address)
    {
        ASSERT_TRUE(product.Start(home, address,
                                  {"--targets", "01,02", "--target", "01:check=1", "--target", "02:check=2",
                                   "--erase-ms", "0"}))
            << ReadWholeFile(home.File("sim.txt"));
    }

    static std::string Update(const std::string& address, const std::string& level)
    {
        // An empty level gives the default output. The name package.bin is relative to the home
        // that RunCli is given.
        return level + " --package package.bin --link ethernet --ip " + address + " update";
    }

    TestHome home;
    SimulatedProduct product;
};

// With an ImageSize of 3000 this reads "MAIN: 3000 of 3000 bytes sent (100%)".
const std::string Sent = "MAIN: " + std::to_string(ImageSize) + " of " + std::to_string(ImageSize) + " bytes sent (100%)";

TEST_F(CliOutputEndToEnd, QuietSaysOnlyTheResult)
{
    StartProduct("127.0.46.1");
    const CliResult run = RunCli(home, Update("127.0.46.1", "--quiet"));
    EXPECT_EQ(run.status, 0) << run.output;
    // Equality rather than a substring: one further line of any kind would break --quiet.
    EXPECT_EQ(run.output, "[VARLO KPLZ_MDX770RQ_R0039] Update completed.\n");
}

TEST_F(CliOutputEndToEnd, DefaultEndsWithTheSummaryAndVerboseCountsTheBytes)
{
    StartProduct("127.0.46.2");
    const CliResult plain = RunCli(home, Update("127.0.46.2", ""));
    EXPECT_EQ(plain.status, 0) << plain.output;
    EXPECT_THAT(plain.output, HasSubstr("Updating start...\n"));
    EXPECT_THAT(plain.output,
                HasSubstr("Update completed.\nSummary: 2 targets written, 0 passed (same version), 0 failed; "));
    // Not a terminal: no byte lines unless asked for.
    EXPECT_THAT(plain.output, Not(HasSubstr("bytes sent")));

    // This second run meets the product that the first one has just updated, and is still expected
    // to write both targets.
    const CliResult verbose = RunCli(home, Update("127.0.46.2", "-v"));
    EXPECT_EQ(verbose.status, 0) << verbose.output;
    // The line break in front pins the text to the start of a line.
    EXPECT_THAT(verbose.output, HasSubstr("\n" + Sent + "\n"));
    EXPECT_THAT(verbose.output, HasSubstr("\nMAIN: " + std::to_string(ImageSize) + " bytes sent in "));
    EXPECT_THAT(verbose.output, HasSubstr("\nMAIN: " + std::to_string(ImageSize) + " of " +
                                          std::to_string(ImageSize) + " bytes read back (100%)\n"));
    EXPECT_THAT(verbose.output, HasSubstr("Summary: 2 targets written"));
}

TEST_F(CliOutputEndToEnd, ATerminalSeesOneTransferLineWithItsRate)
{
    StartProduct("127.0.46.3");
    // script(1) gives the program a pseudo-terminal as its output.
    ChildProcess cli;
    // The program and its arguments form one string here because script hands it to a shell.
    const std::string command = std::string(KESTRUNE_BUILD_DIR "/src/app/cli/kestrune-cli ") + Update("127.0.46.3", "");
    // Option -e makes script return the exit status of the command, so the Wait below sees the
    // tool's own result. The typescript goes to /dev/null, and what the terminal showed is read
    // from script's output.
    ASSERT_TRUE(cli.Start({"/usr/bin/script", "-qfec", command, "/dev/null"}, home.Path(), {"KESTRUNE_HOME=" + home.Path()},
                          home.File("terminal.txt")));
    EXPECT_EQ(cli.Wait(300), 0);
    const std::string shown = ReadWholeFile(home.File("terminal.txt"));
    // Rewritten in place, ended once whole, with the rate beside it.
    EXPECT_THAT(shown, HasSubstr("\r\033[K" + Sent + ", "));
    // The rate depends on the machine, so number and unit are left open. The carriage return is
    // optional in the pattern because a pseudo-terminal usually turns a line feed into both
    // characters.
    EXPECT_THAT(shown, ::testing::ContainsRegex("bytes sent \\(100%\\), [0-9.]+ (B|KiB|MiB)/s\r?\n"));
    EXPECT_THAT(shown, HasSubstr("Summary: 2 targets written"));
}

}  // namespace
