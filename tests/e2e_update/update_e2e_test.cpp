// kestrune-cli against kestrune-sim: whole update runs over a pseudo-terminal
// and over a loopback address of each test's own. Real time: the product's
// pauses are real, so every test is one run and ctest runs them side by side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/e2e_support.h"
#include "support/manifests.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The package joins the two targets of MainAndSubRows with a third, DSP, whose route 0103 leads
// through target 01. The tests run the tool against a product that serves the same three targets,
// bend one thing on the product's side, and then judge the exit status, the printed lines, the
// product's transcript and the dumps of its flash.
const std::string ThreeTargetManifest = std::string(R"([package]
info_slots   = 3
connect_baud = 0
link_flags   = 0x3
mw = on
bp = on
pv = on

)") + MainAndSubRows + R"(
[target]
id       = 3
name     = DSP
version  = 03.10
check    = 4
start    = 0x00200000
max_baud = 3
route    = 0103
image    = dsp.bin
)";

// The product side of the three targets, with the check kinds of the package.
const std::vector<std::string> ThreeTargetProduct{"--targets", "01,02,03",      "--target", "01:check=1",
                                                  "--target",  "02:check=2",    "--target", "03:check=4"};

// Images, home and product belong to one test. The helpers that read dumps expect the product to
// have been stopped before, as RunEthernet does by itself.
class UpdateEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Sizes and patterns all differ, so an image that lands on the wrong target can't pass for
        // the right one.
        images = {PatternBytes(3000, 1), PatternBytes(2000, 2), PatternBytes(1500, 3)};
        ASSERT_TRUE(WriteBytes(home.File("main.bin"), images[0]));
        ASSERT_TRUE(WriteBytes(home.File("sub.bin"), images[1]));
        ASSERT_TRUE(WriteBytes(home.File("dsp.bin"), images[2]));
        ASSERT_TRUE(BuildPackage(home, ThreeTargetManifest)) << ReadWholeFile(home.File("pack.txt"));
    }

    // One run over Ethernet on the test's own address.
    CliResult RunEthernet(const std::string& address, std::vector<std::string> productOptions,
                          const std::string& cliOptions)
    {
        // The common options are copied and the test's own go behind them, so the shared list
        // stays as it is for the next test.
        std::vector<std::string> options = ThreeTargetProduct;
        options.insert(options.end(), productOptions.begin(), productOptions.end());
        // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns a result.
        EXPECT_TRUE(product.Start(home, address, options)) << ReadWholeFile(home.File("sim.txt"));
        CliResult result =
            RunCli(home, "--package package.bin --link ethernet --ip " + address + " " + cliOptions + " update");
        // The product is stopped before the result is handed back, so callers can go straight to
        // its dumps and transcript.
        product.Stop();
        return result;
    }

    // Whole files are compared, so a missing tail or a surplus byte fails as well as a wrong one.
    void ExpectFlashHoldsTheImages()
    {
        EXPECT_EQ(ReadBytes(product.DumpFile("target01.bin")), images[0]);
        EXPECT_EQ(ReadBytes(product.DumpFile("target02.bin")), images[1]);
        EXPECT_EQ(ReadBytes(product.DumpFile("target03.bin")), images[2]);
    }

    // A target counts as unwritten when nothing can be read from its dump.
    void ExpectNothingWritten()
    {
        for (const char* name : {"target01.bin", "target02.bin", "target03.bin"})
            EXPECT_TRUE(ReadBytes(product.DumpFile(name)).empty()) << name;
    }

    // Both sides are asked: the tool must not announce the closing reboots, and the product must
    // not have received their texts. The spelling "Nomal" is what the tool prints, so it has to
    // stay as it is here.
    void ExpectNoClosingReboots(const CliResult& run)
    {
        EXPECT_THAT(run.output, Not(HasSubstr("Reboot(Nomal Mode)...")));
        EXPECT_THAT(run.output, Not(HasSubstr("Reboot(Initialize Backup)...")));
        EXPECT_THAT(product.Transcript(), Not(HasSubstr("RBNORM")));
        EXPECT_THAT(product.Transcript(), Not(HasSubstr("RBINIT")));
    }

    void ExpectClosingRebootsInOrder(const CliResult& run)
    {
        // DSP is the last target of the package, so its start line marks the point after which the
        // closing reboots belong.
        const long lastTarget = LineIndexOf(run.output, "[DSP] Updating start...");
        const long normal = LineIndexOf(run.output, "Reboot(Nomal Mode)...");
        const long initialise = LineIndexOf(run.output, "Reboot(Initialize Backup)...");
        EXPECT_GT(normal, lastTarget);
        EXPECT_GT(initialise, normal);
        const std::string transcript = product.Transcript();
        ASSERT_NE(transcript.find("RBNORM"), std::string::npos) << transcript;
        // The order is checked again on the product's side, since the printed lines alone don't
        // show what was sent first.
        EXPECT_LT(transcript.find("RBNORM"), transcript.find("RBINIT"));
    }

    TestHome home;
    SimulatedProduct product;
    std::vector<std::vector<uint8_t>> images;
};

TEST_F(UpdateEndToEnd, EthernetRunWritesEveryTargetAlongItsRoute)
{
    // The sum check is used here, while the serial run below reads the data back, so the two runs
    // cover both kinds of check.
    const CliResult run = RunEthernet("127.0.3.1", {}, "--check sum --skip-same off --backup off");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Update completed."));
    ExpectFlashHoldsTheImages();
    ExpectClosingRebootsInOrder(run);
    // Two switches from target 01 for the branches, and one back at the end.
    EXPECT_EQ(LinesWith(run.output, "Switching target...").size(), 3u) << run.output;
}

TEST_F(UpdateEndToEnd, SerialRunWritesEveryTargetAlongItsRoute)
{
    ASSERT_TRUE(product.Start(home, "", ThreeTargetProduct)) << ReadWholeFile(home.File("sim.txt"));
    // The product was started with an empty address and so serves a pseudo-terminal;
    // ComEnvironment tells the tool which device COM1 stands for.
    const CliResult run = RunCli(home,
                                 "--package package.bin --link rs232c --port COM1 --baud 115200 --check verify "
                                 "--skip-same off --backup off update",
                                 {product.ComEnvironment()});
    product.Stop();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Update completed."));
    ExpectFlashHoldsTheImages();
    ExpectClosingRebootsInOrder(run);
}

TEST_F(UpdateEndToEnd, SerialRunOnAPseudoTerminalGivenByItsPath)
{
    ASSERT_TRUE(product.Start(home, "", ThreeTargetProduct)) << ReadWholeFile(home.File("sim.txt"));
    // The device itself, as a technician names /dev/ttyUSB0: no COM mapping.
    const std::string device = std::filesystem::canonical(home.File("com1")).string();
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix. It makes sure that the name given to the tool really is a device path.
    ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
    // Neither a speed nor an environment is passed: the path alone must be enough to open the
    // line.
    const CliResult run = RunCli(home, "--package package.bin --link rs232c --port " + device +
                                           " --check verify --skip-same off --backup off update");
    product.Stop();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Update completed."));
    ExpectFlashHoldsTheImages();
    ExpectClosingRebootsInOrder(run);
}

TEST_F(UpdateEndToEnd, ModelMismatchWritesNothing)
{
    // The product reports model 0x0007, printed as M0007, while the package is for M0009.
    const CliResult run = RunEthernet("127.0.3.2", {"--model", "0x0007"}, "--skip-same off --backup off");
    // Status 5 sets the wrong model apart from a run that failed on the way, which ends with 1.
    EXPECT_EQ(run.status, 5) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Model id is different!"));
    EXPECT_THAT(run.output, HasSubstr(" Product     : M0007"));
    EXPECT_THAT(run.output, HasSubstr(" Update file : M0009"));
    EXPECT_THAT(run.output, Not(HasSubstr("Switching target...")));
    // The refusal must come before the first erase or write, because an image for another model
    // would leave the product with the wrong program.
    ExpectNothingWritten();
    ExpectNoClosingReboots(run);
}

TEST_F(UpdateEndToEnd, TargetErrorCodeFailsTheRunWithItsText)
{
    // The error is set for target 02, so MAIN is already done when the run fails.
    const CliResult run = RunEthernet("127.0.3.3", {"--error", "P:E5:02"}, "--check sum --skip-same off --backup off");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr("(E5)Error"));
    EXPECT_THAT(run.output, HasSubstr("Update Failed!"));
    // The run ends at the failing target: DSP comes after SUB in the package and must not be
    // started.
    EXPECT_THAT(run.output, Not(HasSubstr("[DSP] Updating start...")));
    // The closing reboots belong to a completed update, so a failed one must not send them.
    ExpectNoClosingReboots(run);
}

TEST_F(UpdateEndToEnd, DroppedAnswersAreRecoveredByResends)
{
    // Three different answers go missing in a single run, one of them tied to target 02.
    const CliResult run =
        RunEthernet("127.0.3.4", {"--drop", "X:1", "--drop", "C:1:02", "--drop", "I:1"},
                    "--check sum --skip-same off --backup off");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Update completed."));
    // The flash is compared as well, because a repeated request must not change what ends up in
    // it.
    ExpectFlashHoldsTheImages();
}

// A serial line that loses one byte of a long frame from the product: of the
// parameter block it uploads, or of target 01's read-back after its erase and
// write. What is left of the broken frame is not read as further answers:
// the product's own resend is taken and the run completes.
class LostByteEndToEnd : public UpdateEndToEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(LostByteEndToEnd, OneLostByteCostsOneResend)
{
    const std::vector<uint8_t> block = PatternBytes(3000, 77);
    ASSERT_TRUE(WriteBytes(home.File("settings.bin"), block));
    std::vector<std::string> options = ThreeTargetProduct;
    // The parameter picks which frame loses a byte: "1:D" hits the upload of the parameter block,
    // "1:P" the read-back.
    options.insert(options.end(), {"--param-file", home.File("settings.bin"), "--lose-byte", GetParam()});
    ASSERT_TRUE(product.Start(home, "", options)) << ReadWholeFile(home.File("sim.txt"));
    // One command line serves both cases: the backup makes the product upload its block, and the
    // verify check makes it send the written data back.
    const CliResult run = RunCli(home,
                                 "--package package.bin --link rs232c --port COM1 --baud 115200 --check verify "
                                 "--skip-same off --backup on update",
                                 {product.ComEnvironment()});
    product.Stop();
    // This comes first because a completed run proves nothing unless a byte was really lost.
    EXPECT_THAT(product.Transcript(), HasSubstr("lost on the line"));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Update completed."));
    // The block that came through the broken upload must be whole when it returns, or the tool
    // would have restored damaged settings.
    EXPECT_EQ(ReadBytes(product.DumpFile("parameter.bin")), block);
    ExpectFlashHoldsTheImages();
}

INSTANTIATE_TEST_SUITE_P(Frames, LostByteEndToEnd, ::testing::Values("1:D", "1:P"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             // Test names may not contain a colon, so the values can't serve as
                             // names themselves. The third character decides: 'D' in "1:D" gives
                             // ParameterUpload, and "1:P" gives ReadBack.
                             return std::string(p.param[2] == 'D' ? "ParameterUpload" : "ReadBack");
                         });

// One byte of the answer to "VI?" lost on the line, inside a long record: the
// line no longer reads, so it is asked for again, as an unanswered one is.
TEST_F(UpdateEndToEnd, AVersionAnswerThatLostAByteIsAskedForAgain)
{
    std::vector<std::string> options = ThreeTargetProduct;
    // The long version texts of target 02 stretch the answer, so that the lost byte falls inside a
    // record.
    options.insert(options.end(), {"--target", "02:vi_primary=APPLICATION-2.5.0000", "--target",
                                   "02:vi_secondary=BOOTLOADER-1.0.00000", "--lose-text-byte", "1"});
    ASSERT_TRUE(product.Start(home, "", options)) << ReadWholeFile(home.File("sim.txt"));
    // With --skip-same on the tool has to ask for the versions before it writes, which is what
    // brings the damaged answer about.
    const CliResult run = RunCli(home,
                                 "--package package.bin --link rs232c --port COM1 --baud 115200 --check sum "
                                 "--skip-same on --backup off update",
                                 {product.ComEnvironment()});
    product.Stop();
    const std::string transcript = product.Transcript();
    EXPECT_THAT(transcript, HasSubstr("lost on the line"));
    // Two is exact: the first question and one repeat. A third would mean that the good answer was
    // not taken either.
    EXPECT_EQ(LinesWith(transcript, ": text \"VI?\"").size(), 2u) << transcript;  // its messages
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Update completed."));
    ExpectFlashHoldsTheImages();
}

TEST_F(UpdateEndToEnd, TargetWithTheSameVersionIsPassed)
{
    // The product already runs the package's image on target 02, as its check value confirms.
    const CliResult run = RunEthernet("127.0.3.5",
                                      {"--target", "02:vi=0205", "--target", "02:image=" + home.File("sub.bin"),
                                       "--target", "02:image_address=0x00100000"},
                                      "--check sum --skip-same on --backup off");
    // Reporting 0205, which is the package's 02.05, is not enough alone: the product also holds
    // the matching image, so its check value agrees.
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Request Version..."));
    EXPECT_EQ(LinesWith(run.output, "[SUB] Pass update. (The same version.)").size(), 1u) << run.output;
    EXPECT_THAT(run.output, Not(HasSubstr("[SUB] Updating start...")));
    EXPECT_EQ(ReadBytes(product.DumpFile("target01.bin")), images[0]);
    // The dump of target 02 would equal the image in either case, since the product began with it.
    // The missing erase is what shows that the target was left alone.
    EXPECT_THAT(ReadWholeFile(product.DumpFile("summary.txt")), Not(HasSubstr("erase 02 ")));
    EXPECT_EQ(ReadBytes(product.DumpFile("target02.bin")), images[1]);
    EXPECT_EQ(ReadBytes(product.DumpFile("target03.bin")), images[2]);
}

// A write that failed its check leaves the target saying the new version;
// the next run asks the target's check value, finds it wrong and writes again.
TEST_F(UpdateEndToEnd, TargetLeftWithTheNewVersionByAFailedWriteIsWrittenAgain)
{
    std::vector<std::string> options = ThreeTargetProduct;
    options.insert(options.end(), {"--failed-write", "02"});
    // The product is started by hand because both runs must meet the same one. RunEthernet would
    // stop it after the first run, and the state left by the failed write would be lost.
    ASSERT_TRUE(product.Start(home, "127.0.3.10", options)) << ReadWholeFile(home.File("sim.txt"));
    const std::string arguments = "--package package.bin --link ethernet --ip 127.0.3.10 --check sum --skip-same on "
                                  "--backup off update";
    // The same arguments serve both runs, so the difference in outcome comes from the product's
    // state alone.
    const CliResult failed = RunCli(home, arguments);
    const CliResult again = RunCli(home, arguments);
    product.Stop();

    EXPECT_EQ(failed.status, 1) << failed.output;
    EXPECT_THAT(failed.output, HasSubstr("Error : Checksum error!"));
    // The second run would prove little without this: target 02 has to claim 02.05 although its
    // content is wrong.
    EXPECT_THAT(product.Transcript(), HasSubstr("02:0205;")) << "the failed write left the new version";

    EXPECT_EQ(again.status, 0) << again.output;
    // MAIN was written and checked in the first run, so here version and check value both agree
    // and it is passed.
    EXPECT_THAT(again.output, HasSubstr("[MAIN] Pass update. (The same version.)"));
    EXPECT_THAT(again.output, Not(HasSubstr("[SUB] Pass update.")));
    EXPECT_THAT(again.output, HasSubstr("[SUB] Updating start..."));
    EXPECT_THAT(again.output, HasSubstr("Update completed."));
    // The first run never got as far as a good SUB, so the complete flash is the work of both runs
    // together.
    ExpectFlashHoldsTheImages();
}

TEST_F(UpdateEndToEnd, ReadBackMismatchIsAVerificationError)
{
    // Here it is the read-back of target 02 that is spoiled, so the comparison with the image must
    // catch it; --check verify is what makes the tool read back.
    const CliResult run =
        RunEthernet("127.0.3.6", {"--corrupt-readback", "02"}, "--check verify --skip-same off --backup off");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Verification error!"));
    EXPECT_THAT(run.output, HasSubstr("Update Failed!"));
    ExpectNoClosingReboots(run);
}

TEST_F(UpdateEndToEnd, ParameterBlockIsBackInTheProductByteForByte)
{
    const std::vector<uint8_t> block = PatternBytes(3000, 77);
    ASSERT_TRUE(WriteBytes(home.File("settings.bin"), block));
    // The block sits at an address given to the product by option, and --backup on makes the tool
    // fetch it before the update and put it back afterwards.
    const CliResult run = RunEthernet("127.0.3.7", {"--param-file", home.File("settings.bin"), "--param-address", "0x2000"},
                                      "--check sum --skip-same off --backup on");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Backup of product parameter..."));
    // Content and length must both match the settings file, which the product was started with.
    EXPECT_EQ(ReadBytes(product.DumpFile("parameter.bin")), block);
    ExpectFlashHoldsTheImages();
}

TEST_F(UpdateEndToEnd, CheckIsOkWithAnAnsweringProduct)
{
    ASSERT_TRUE(product.Start(home, "127.0.3.8", ThreeTargetProduct));
    // The check command asks whether the product answers and is given none of the update options.
    const CliResult run = RunCli(home, "--package package.bin --link ethernet --ip 127.0.3.8 check");
    product.Stop();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Communication check OK."));
}

TEST_F(UpdateEndToEnd, CheckThroughTheFrameChannelWhenTextsAreUnanswered)
{
    // The product is told not to answer texts, so an OK can only come from the frame channel.
    std::vector<std::string> options = ThreeTargetProduct;
    // No connect speed in the package: the frame channel opens at the operator's 115200 bps.
    options.insert(options.end(), {"--no-text-answer", "--update-mode", "--connect-baud", "115200"});
    ASSERT_TRUE(product.Start(home, "", options));
    // No --baud is passed, so the tool's own default has to meet the 115200 bps at which the
    // product is listening.
    const CliResult run = RunCli(home, "--package package.bin --link rs232c --port COM1 check", {product.ComEnvironment()});
    product.Stop();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Communication check OK."));
}

TEST_F(UpdateEndToEnd, ProductVersionsAreAskedWithoutPuttingTheProductIntoUpdateMode)
{
    // The three targets cover the three outcomes: 0123 equals the package's 01.23, 0204 differs
    // from its 02.05, and target 03 reports nothing.
    ASSERT_TRUE(product.Start(home, "", {"--targets", "01,02,03", "--target", "01:vi=0123", "--target", "02:vi=0204",
                                         "--target", "03:vi=off"}));
    const std::string versions = "--package package.bin --link rs232c --port COM1 versions --product";
    const CliResult run = RunCli(home, versions, {product.ComEnvironment()});
    // The same question is put again with --json to the same product, so both forms describe one
    // state.
    const CliResult json = RunCli(home, "--json " + versions, {product.ComEnvironment()});
    product.Stop();
    EXPECT_EQ(run.status, 0) << run.output;
    // The row is matched up to its line break, spaces included, so a change of column width shows
    // up here.
    EXPECT_THAT(run.output, HasSubstr("01:MAIN         01.23                01.23                same\n"));
    EXPECT_THAT(run.output, HasSubstr("02:SUB          02.05                02.04                different\n"));
    EXPECT_THAT(run.output, HasSubstr("03:DSP          03.10                -                    not reported\n"));
    const std::string transcript = product.Transcript();
    EXPECT_THAT(transcript, HasSubstr("VI?"));
    // Asking for versions must leave the product in its normal operation: neither the text that
    // enters update mode nor the one that leaves it may appear.
    EXPECT_THAT(transcript, Not(HasSubstr("RBUPDATE")));
    EXPECT_THAT(transcript, Not(HasSubstr("RBNORM")));
    EXPECT_EQ(json.status, 0) << json.output;
    const std::vector<std::string> rows = LinesWith(json.output, "\"event\":\"product-version\"");
    // One event for each target is expected, and ASSERT keeps rows[1] below from reaching past the
    // end if there are fewer.
    ASSERT_EQ(rows.size(), 3u) << json.output;
    EXPECT_THAT(rows[1], HasSubstr("\"target\":{\"id\":\"02\",\"name\":\"SUB\"}"));
    // The plain word "different" goes together with a false flag, so a program reading the output
    // need not compare versions itself.
    EXPECT_THAT(rows[1], HasSubstr("\"package\":\"02.05\",\"product\":\"02.04\",\"match\":\"different\",\"same\":false"));
}

TEST_F(UpdateEndToEnd, CheckIsNgWithoutAProduct)
{
    // Nothing listens on this address.
    const CliResult run = RunCli(home, "--package package.bin --link ethernet --ip 127.0.3.9 check");
    // A failed check ends with 1, so scripts can tell it from an OK without reading the text.
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Communication check NG!"));
    EXPECT_THAT(run.output, Not(HasSubstr("Communication check OK.")));
    EXPECT_THAT(run.output, HasSubstr("connection refused by 127.0.3.9:23"));
}

}  // namespace
