// kestrune-cli against kestrune-sim over Ethernet with a package that carries
// the network module's bootloader and image: after target 01 the module is
// written through its command port 5001 and its TFTP server. Real time: the
// module's prompt waits and the ten-second pause after its reboot are real,
// so every test is one run on a loopback address of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <sstream>

#include "support/e2e_support.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Two rows of the same name for the module: its bootloader, then its image.
// 1,024 bytes end with an empty DATA block; 1,000 bytes do not.
const char* const NetworkModuleManifest = R"([package]
info_slots = 3
mw = on
bp = on
pv = on

[target]
id      = 1
name    = MAIN
version = 01.23
check   = 1
start   = 0x00010000
route   = 01
image   = main.bin

[target]
id         = 8
name       = NET
version    = 0B.1C
link_mask  = 0x04
image_kind = 1
image      = netboot.bin

[target]
id         = 9
name       = NET
version    = 0A.0B
link_mask  = 0x04
image_kind = 3
image      = netimage.bin
)";

// Target 02 answers the closing switch of the normal-mode reboot.
const std::vector<std::string> ProductOptions{"--targets", "01,02", "--target", "01:check=1"};

// The summary's events before its final state.
std::vector<std::string> SummaryEvents(const std::string& summary)
{
    std::vector<std::string> events;
    std::istringstream lines(summary);
    for (std::string line; std::getline(lines, line) && line != "-- end";) events.push_back(line);
    return events;
}

std::vector<std::string> EventsStartingWith(const std::vector<std::string>& events,
                                            const std::vector<std::string>& starts)
{
    std::vector<std::string> kept;
    for (const std::string& event : events)
        for (const std::string& start : starts)
            if (event.rfind(start, 0) == 0) {
                kept.push_back(event);
                break;
            }
    return kept;
}

// Seconds of the first transcript line that contains every text, from line
// `from` on; -1 when there is none.
double SecondsOfLine(const std::string& transcript, const std::vector<std::string>& texts, long from = 0)
{
    std::istringstream lines(transcript);
    long index = 0;
    for (std::string line; std::getline(lines, line); ++index) {
        if (index < from) continue;
        bool all = true;
        for (const std::string& text : texts) all = all && line.find(text) != std::string::npos;
        if (all) return std::strtod(line.c_str(), nullptr);
    }
    return -1;
}

class NetworkModuleEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        mainImage = PatternBytes(3000, 11);
        bootImage = PatternBytes(1024, 12);
        moduleImage = PatternBytes(1000, 13);
        ASSERT_TRUE(WriteBytes(home.File("main.bin"), mainImage));
        ASSERT_TRUE(WriteBytes(home.File("netboot.bin"), bootImage));
        ASSERT_TRUE(WriteBytes(home.File("netimage.bin"), moduleImage));
        ASSERT_TRUE(BuildPackage(home, NetworkModuleManifest)) << ReadWholeFile(home.File("pack.txt"));
    }

    CliResult Run(const std::string& address, const std::vector<std::string>& faults)
    {
        std::vector<std::string> options = ProductOptions;
        options.insert(options.end(), faults.begin(), faults.end());
        EXPECT_TRUE(product.Start(home, address, options)) << ReadWholeFile(home.File("sim.txt"));
        CliResult result = RunCli(home, "--package package.bin --link ethernet --ip " + address +
                                            " --check sum --skip-same off --backup off update");
        product.Stop();
        return result;
    }

    std::vector<std::string> Events() const { return SummaryEvents(ReadWholeFile(product.DumpFile("summary.txt"))); }

    TestHome home;
    SimulatedProduct product;
    std::vector<uint8_t> mainImage, bootImage, moduleImage;
};

TEST_F(NetworkModuleEndToEnd, BootloaderThenImageAreWrittenAndTheModuleRestartsOnce)
{
    const CliResult run = Run("127.0.5.1", {});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Update completed."));

    // The module holds both files under the names built from name and version.
    EXPECT_EQ(ReadBytes(product.DumpFile("target01.bin")), mainImage);
    EXPECT_EQ(ReadBytes(product.DumpFile("BL_NET_0B1C.bcd")), bootImage);
    EXPECT_EQ(ReadBytes(product.DumpFile("NET_0A0B.bcd")), moduleImage);

    // One reboot into the bootloader, the image area erased for the image row
    // only, one return to the application after both rows, then the closing
    // reboots of the product.
    const std::vector<std::string> events = Events();
    EXPECT_THAT(EventsStartingWith(events, {"module ", "tftp ", "RB"}),
                ElementsAre("RBUPDATE", "module bootloader", "module update bootloader",
                            "tftp BL_NET_0B1C.bcd 1024 bytes", "module erase image", "module update image",
                            "tftp NET_0A0B.bcd 1000 bytes", "module application", "RBNORM", "RBINIT"));
    EXPECT_THAT(ReadWholeFile(product.DumpFile("summary.txt")), HasSubstr("violations 0"));

    // Each row connects to 5001, wakes the module, closes and connects again;
    // the second row finds the bootloader's prompt and sends no reboot command.
    const std::string transcript = product.Transcript();
    std::vector<std::string> moduleConnections;
    for (const std::string& line : LinesWith(transcript, "connected from"))
        if (line.find(" module#") != std::string::npos) moduleConnections.push_back(line);
    EXPECT_EQ(moduleConnections.size(), 4u) << transcript;
    std::vector<std::string> prompts;
    for (const std::string& line : LinesWith(transcript, "wake-up -> prompt")) prompts.push_back(line.substr(line.size() - 1));
    EXPECT_THAT(prompts, ElementsAre(">", "#", "#")) << transcript;
    EXPECT_EQ(LinesWith(transcript, "\"start bootloader\" -> \"ok\"").size(), 1u) << transcript;

    // Ten seconds pass between the module's restart and the frame port's
    // reconnection for the normal-mode reboot.
    const double restarted = SecondsOfLine(transcript, {"\"start image\" -> \"ok\""});
    ASSERT_GE(restarted, 0) << transcript;
    const long after = LineIndexOf(transcript, "\"start image\" -> \"ok\"");
    const double reconnected = SecondsOfLine(transcript, {" frame#", "connected from"}, after);
    ASSERT_GE(reconnected, 0) << transcript;
    EXPECT_GE(reconnected - restarted, 9.9) << transcript;

    // What the operator saw, row by row.
    EXPECT_EQ(LinesWith(run.output, "[NET] Reboot(Bootloader Mode)...").size(), 2u) << run.output;
    EXPECT_THAT(LinesWith(run.output, "Erasing(Image)..."), ElementsAre("03/03 [NET] Erasing(Image)...")) << run.output;
    EXPECT_THAT(LinesWith(run.output, "Updating(bootloader)..."),
                ElementsAre("02/03 [NET] Updating(bootloader)... 0%", "02/03 [NET] Updating(bootloader)... 50%",
                            "02/03 [NET] Updating(bootloader)... 100%"));
    EXPECT_THAT(LinesWith(run.output, "Updating(image)..."),
                ElementsAre("03/03 [NET] Updating(image)... 0%", "03/03 [NET] Updating(image)... 51%",
                            "03/03 [NET] Updating(image)... 100%"));
    const long imageDone = LineIndexOf(run.output, "Updating(image)... 100%");
    const long application = LineIndexOf(run.output, "[NET] Reboot(Application Mode)...");
    EXPECT_GT(application, imageDone) << run.output;
    EXPECT_GT(LineIndexOf(run.output, "Reboot(Initialize Backup)..."), application) << run.output;
    EXPECT_THAT(run.output, Not(HasSubstr("Error :")));
}

// A row that fails stops the module's run: the image row is not handled, the
// module stays in its bootloader and the product gets no closing reboots.
struct ModuleFailure {
    const char* name;
    const char* address;
    std::vector<std::string> faults;
    const char* process;
    const char* error;
    bool bootFileArrived;
    const char* moduleAtTheEnd;
    const char* reason;  // the line beside the report
};

void PrintTo(const ModuleFailure& failure, std::ostream* out) { *out << failure.name; }

class NetworkModuleFailure : public NetworkModuleEndToEnd, public ::testing::WithParamInterface<ModuleFailure> {};

TEST_P(NetworkModuleFailure, EndsTheRunWithUpdateFailed)
{
    const ModuleFailure& failure = GetParam();
    const CliResult run = Run(failure.address, failure.faults);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Target : NET\n"));
    EXPECT_THAT(run.output, HasSubstr(std::string("Process : ") + failure.process + "\n"));
    EXPECT_THAT(run.output, HasSubstr(std::string("Error : ") + failure.error + "\n"));
    EXPECT_THAT(run.output, HasSubstr(failure.reason));
    EXPECT_THAT(run.output, HasSubstr("Update Failed!"));
    EXPECT_THAT(run.output, Not(HasSubstr("Update completed.")));
    EXPECT_THAT(run.output, Not(HasSubstr("Reboot(Application Mode)...")));
    EXPECT_THAT(run.output, Not(HasSubstr("03/03 [NET]")));

    const std::vector<std::string> events = Events();
    EXPECT_THAT(EventsStartingWith(events, {"module erase", "module update image", "module application", "RBNORM",
                                            "RBINIT"}),
                ElementsAre());
    if (failure.bootFileArrived) {
        EXPECT_EQ(ReadBytes(product.DumpFile("BL_NET_0B1C.bcd")), bootImage);
    } else {
        EXPECT_TRUE(EventsStartingWith(events, {"tftp "}).empty());
    }
    EXPECT_THAT(ReadWholeFile(product.DumpFile("summary.txt")),
                HasSubstr(std::string("\nmodule ") + failure.moduleAtTheEnd + "\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, NetworkModuleFailure,
    ::testing::Values(
        // The file arrives but the module never confirms it: the 40-second wait
        // ends without "ok".
        ModuleFailure{"NoOkAfterTheTransfer", "127.0.5.2", {"--module-fault", "no-ok"}, "Update of target",
                      "Communication error!", true, "bootloader",
                      "no \"ok\" from the network module on 127.0.5.2:5001 within 40 s after the file it was sent"},
        // The module refuses the write request with an ERROR packet.
        ModuleFailure{"ErrorPacketToTheWriteRequest", "127.0.5.3", {"--module-fault", "tftp-error"},
                      "Update of target", "Unknown error! (Microcomputer side)", false, "bootloader",
                      "the network module's TFTP server at 127.0.5.3 refused the write request of "
                      "\"BL_NET_0B1C.bcd\": ERROR 3 \"Disk full or allocation exceeded.\""},
        // Nothing listens on the command port.
        ModuleFailure{"CommandPortClosed", "127.0.5.4", {"--module-port", "5002"}, "Connection with target",
                      "Communication port open error!", false, "application", "127.0.5.4:5001"},
        // The file arrives and the module prints its log without ever saying
        // "ok": the wait still ends.
        ModuleFailure{"ChatterInsteadOfOk", "127.0.5.5", {"--module-fault", "chatter"}, "Update of target",
                      "Communication error!", true, "bootloader",
                      " printed other text for 40 s after the file it was sent, but no \"ok\""}),
    [](const ::testing::TestParamInfo<ModuleFailure>& param) { return std::string(param.param.name); });

// An image that fails its check is found before the module is touched: the
// module keeps its application, is neither rebooted nor erased nor announced.
TEST_F(NetworkModuleEndToEnd, ABadModuleImageLeavesTheModuleInItsApplication)
{
    std::string manifest = NetworkModuleManifest;
    const std::string bootRow = "image_kind = 1\nimage      = netboot.bin\n";
    ASSERT_NE(manifest.find(bootRow), std::string::npos);
    manifest.replace(manifest.find(bootRow), bootRow.size(), bootRow + "check_value = 0x00001234\n");
    ASSERT_TRUE(BuildPackage(home, manifest)) << ReadWholeFile(home.File("pack.txt"));

    const CliResult run = Run("127.0.5.6", {});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Update Failed!"));
    EXPECT_EQ(ReadBytes(product.DumpFile("target01.bin")), mainImage);
    EXPECT_THAT(EventsStartingWith(Events(), {"module ", "tftp ", "RBNORM", "RBINIT"}), ElementsAre());
    EXPECT_THAT(ReadWholeFile(product.DumpFile("summary.txt")), HasSubstr("\nmodule application\n"));
    EXPECT_TRUE(LinesWith(product.Transcript(), "connected from").size() > 0);
    for (const std::string& line : LinesWith(product.Transcript(), "connected from"))
        EXPECT_EQ(line.find(" module#"), std::string::npos) << "the command port was never opened: " << line;
}

}  // namespace
