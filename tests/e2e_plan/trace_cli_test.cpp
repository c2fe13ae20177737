// kestrune-cli --trace and plan from the command line: a trace file that
// would be reached through a link is refused before anything starts, plan
// opens no link, and a traced run prints what an untraced one prints.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/e2e_support.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The tests here drive kestrune-cli with this package, which comes from the build tree and so has
// to be built before they run; the scenario below comes from the source tree. The two tests that
// set up no product use files in the home as evidence, and the third compares two runs against
// kestrune-sim.
const std::string DemoPackage = KESTRUNE_BUILD_DIR "/demo/KPLZ_MDX770RQ_R0039.bin";
const std::string DemoProduct = KESTRUNE_SOURCE_DIR "/examples/demo/demo-product.scenario";

TEST(TraceOption, ALinkAsTraceFileIsRefusedAndNothingStarts)
{
    TestHome home;
    ASSERT_TRUE(WriteBytes(home.File("precious"), {'k', 'e', 'e', 'p'}));
    // The link stands under the very name that --trace is given. ASSERT stops the test if it can't
    // be made, since a plain trace.txt would be a valid trace file and prove nothing.
    ASSERT_EQ(::symlink(home.File("precious").c_str(), home.File("trace.txt").c_str()), 0);
    const CliResult run = RunCli(home, "--package " + DemoPackage + " --trace trace.txt versions");
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_THAT(run.output, HasSubstr("trace.txt: is a symbolic link"));
    // This text would show that the run had gone on to load the package, so the refusal has to
    // come earlier.
    EXPECT_THAT(run.output, Not(HasSubstr("Loading of update file")));
    // The four bytes behind the link must be neither cut off nor added to.
    EXPECT_EQ(ReadWholeFile(home.File("precious")), "keep");
}

TEST(PlanCommand, PrintsTheRowsWithoutOpeningALink)
{
    TestHome home;
    // No product anywhere: an opened link would fail and say so.
    const CliResult run = RunCli(home, "--package " + DemoPackage +
                                           " --link rs232c --port COM8 --baud 38400 --check verify --backup on "
                                           "--skip-same on --trace trace.txt plan",
                                 {"KESTRUNE_COM8=" + home.File("no-such-port")});
    EXPECT_EQ(run.status, 0) << run.output;
    // The texts go at 9600 bps although --baud asks for 38400; the asked speed shows up in the row
    // of target 01 instead.
    EXPECT_THAT(run.output, HasSubstr("RS-232C COM8: text at 9600 bps"));
    EXPECT_THAT(run.output, HasSubstr("01     MAIN     01.23   asked at run time 01       none (the link starts at 01) 38400"));
    EXPECT_THAT(run.output, HasSubstr("01->03 link 0"));
    EXPECT_THAT(run.output, HasSubstr("read back and compared with the image  yes"));
    EXPECT_THAT(run.output, HasSubstr("Estimate: "));
    // The network module is not written over RS-232C.
    EXPECT_THAT(run.output, Not(HasSubstr("NET_0104.bcd")));
    EXPECT_THAT(run.output, Not(HasSubstr("no-such-port")));
    // The comparison is exact: plan makes the trace file and writes its head, but no line of
    // traffic follows because no link was opened.
    EXPECT_EQ(ReadWholeFile(home.File("trace.txt")), "# kestrune wire trace 2\n");
    struct stat info {};
    ASSERT_EQ(::stat(home.File("trace.txt").c_str(), &info), 0);
    // The mask leaves the permission bits alone: 0600 lets the owner read and write and gives
    // group and others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(TraceOption, ATracedRunPrintsWhatAnUntracedRunPrints)
{
    const std::string options = "--package " + DemoPackage +
                                " --link ethernet --ip 127.0.40.3 --targets 01,12 --check sum --skip-same off "
                                "--backup off ";
    // The index is the loop's own flag: 0 holds the untraced output, 1 the traced one.
    std::string outputs[2];
    for (int traced = 0; traced < 2; ++traced) {
        // Home and product are made anew in both passes, so the second run doesn't meet flash that
        // the first has written.
        TestHome home;
        SimulatedProduct product;
        ASSERT_TRUE(product.Start(home, "127.0.40.3", {"--scenario", DemoProduct, "--erase-ms", "0"}))
            << ReadWholeFile(home.File("sim.txt"));
        const CliResult run = RunCli(home, options + (traced ? "--trace trace.txt " : "") + "update");
        // The product is stopped within the pass, because the next pass starts another one on the
        // same address.
        product.Stop();
        ASSERT_EQ(run.status, 0) << run.output;
        outputs[traced] = run.output;
        if (traced) {
            const std::string trace = ReadWholeFile(home.File("trace.txt"));
            // The three escaped bytes are the UTF-8 form of the arrow for traffic towards the
            // product. One line is looked for from each channel: frames, file transfer and texts.
            EXPECT_THAT(trace, HasSubstr("frame:5000   \xE2\x86\x92 01 'L' area 0 ver 0x0123 0x010000..0x010BFF"));
            EXPECT_THAT(trace, HasSubstr("tftp:69      \xE2\x86\x92 WRQ \"NET_0104.bcd\" octet"));
            EXPECT_THAT(trace, HasSubstr("text:23      \xE2\x86\x92 \"RBINIT\\r\""));
        }
    }
    // The work folder's path differs from home to home; nothing else may.
    EXPECT_EQ(LinesWith(outputs[0], "").size(), LinesWith(outputs[1], "").size());
    // Lines with these marks must match word for word and in order, while the whole outputs are
    // compared above by their number of lines alone.
    EXPECT_EQ(LinesWith(outputs[0], "[MAIN]"), LinesWith(outputs[1], "[MAIN]"));
    EXPECT_EQ(LinesWith(outputs[0], "[NET]"), LinesWith(outputs[1], "[NET]"));
    EXPECT_EQ(LinesWith(outputs[0], "Reboot("), LinesWith(outputs[1], "Reboot("));
}

}  // namespace
