// kestrune-cli against kestrune-sim, with the cable cut at each message of a
// clean run in turn, over Ethernet (frames, text commands, the network
// module's command port and its TFTP transfer) and over RS-232C. Every cut
// run ends by itself and says where it failed, or, when only the closing
// reboots were lost, succeeds with a warning; a clean run right after, on the
// same product with the flash the cut left, completes and leaves every
// target equal to its image. The parameter backup is off: a cut while target
// 01's area is declared would otherwise keep the block and refuse the next
// run until it is restored, which other tests cover.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <thread>

#include "support/e2e_support.h"
#include "support/manifests.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string Manifest = std::string(R"([package]
info_slots   = 3
connect_baud = 0
link_flags   = 0x3
mw = on
bp = on
pv = on

)") + MainAndSubRows + R"(
[target]
id         = 9
name       = NET
version    = 0A.0B
link_mask  = 0x04
image_kind = 3
image      = netimage.bin
)";

// Tiny images and no flash times keep each run to the tool's own pauses.
const std::vector<std::string> ProductOptions{"--targets",   "01,02", "--target",   "01:check=1",
                                              "--target",    "02:check=2", "--erase-ms", "0",
                                              "--write-ms",  "0",     "--module-write-ms", "0",
                                              "--reboot-ms", "100"};

// What a cut at a message does to the run: it fails and says where, or only
// an unconfirmed closing step was lost and the run succeeds with a warning.
enum Outcome { Fails, ProductWarning, ModuleWarning };

struct Message {
    const char* what;   // as the product's transcript names it
    Outcome cut;
};

const char* WarningOf(Outcome outcome)
{
    return outcome == ModuleWarning ? "Warning: the network module did not confirm"
                                    : "Warning: the product did not confirm";
}

// The messages of a clean run, in order. A change in the tool's road shows
// here first (CleanRunIsTheTable), so that the matrix keeps covering it.
const std::vector<Message> EthernetRun{
    {"text \"RBUPDATE\"", Fails},
    {"rx 'C' t01", Fails},
    {"rx 'I' t01", Fails},
    {"rx 'L' t01", Fails},
    {"rx 'P' t01 phase 3 n 100 at 0x00010000", Fails},
    {"rx 'I' t01", Fails},
    {"rx 'X' t01", Fails},
    {"rx 'C' t02", Fails},
    {"rx 'L' t02", Fails},
    {"rx 'P' t02 phase 3 n 100 at 0x00100000", Fails},
    {"rx 'I' t02", Fails},
    {"wake-up", Fails},
    {"\"start bootloader\"", Fails},
    {"\"erase image\"", Fails},
    {"\"update image\"", Fails},
    {"request from", Fails},
    {"datagram of 104 bytes", Fails},
    // The image is confirmed; only the module's return to its application is lost.
    {"wake-up", ModuleWarning},
    {"\"start image\"", ModuleWarning},
    {"rx 'X' t01", ProductWarning},
    {"text \"RBNORM\"", ProductWarning},
    {"text \"RBINIT\"", ProductWarning},
};

const std::vector<Message> SerialRun{
    {"text \"RBUPDATE\"", Fails},
    {"rx 'C' t01", Fails},
    {"rx 'U' t01", Fails},
    {"rx 'I' t01", Fails},
    {"rx 'L' t01", Fails},
    {"rx 'P' t01 phase 3 n 100 at 0x00010000", Fails},
    {"rx 'I' t01", Fails},
    {"rx 'X' t01", Fails},
    {"rx 'C' t02", Fails},
    {"rx 'U' t02", Fails},
    {"rx 'L' t02", Fails},
    {"rx 'P' t02 phase 3 n 100 at 0x00100000", Fails},
    {"rx 'I' t02", Fails},
    {"rx 'X' t01", ProductWarning},
    {"text \"RBNORM\"", ProductWarning},
    {"text \"RBINIT\"", ProductWarning},
};

struct LinkCase {
    bool ethernet;
    int cutAt;   // 1-based message index; 0 for the clean run
};

std::string CaseName(const ::testing::TestParamInfo<LinkCase>& info)
{
    std::ostringstream name;
    name << (info.param.ethernet ? "Ethernet" : "Serial");
    if (info.param.cutAt == 0) {
        name << "CleanRun";
    } else {
        name << (info.param.cutAt < 10 ? "0" : "") << info.param.cutAt;
    }
    return name.str();
}

// The transcript's "message N: WHAT" lines, as WHAT.
std::vector<std::string> MessagesOf(const std::string& transcript)
{
    std::vector<std::string> found;
    std::istringstream lines(transcript);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(" message ");
        const size_t colon = at == std::string::npos ? at : line.find(": ", at);
        if (colon != std::string::npos) found.push_back(line.substr(colon + 2));
    }
    return found;
}

class CutMatrix : public ::testing::TestWithParam<LinkCase> {
protected:
    void SetUp() override
    {
        images = {PatternBytes(100, 21), PatternBytes(100, 22), PatternBytes(100, 23)};
        ASSERT_TRUE(WriteBytes(home.File("main.bin"), images[0]));
        ASSERT_TRUE(WriteBytes(home.File("sub.bin"), images[1]));
        ASSERT_TRUE(WriteBytes(home.File("netimage.bin"), images[2]));
        ASSERT_TRUE(BuildPackage(home, Manifest)) << ReadWholeFile(home.File("pack.txt"));
    }

    bool Ethernet() const { return GetParam().ethernet; }
    const std::vector<Message>& Run() const { return Ethernet() ? EthernetRun : SerialRun; }
    // A loopback address of each case's own.
    std::string Address() const { return Ethernet() ? "127.0.41." + std::to_string(GetParam().cutAt + 1) : ""; }

    void StartProduct(std::vector<std::string> extra)
    {
        std::vector<std::string> options = ProductOptions;
        options.insert(options.end(), extra.begin(), extra.end());
        ASSERT_TRUE(product.Start(home, Address(), options)) << ReadWholeFile(home.File("sim.txt"));
    }

    CliResult Update() const
    {
        const std::string link = Ethernet() ? "--link ethernet --ip " + Address() : "--link rs232c --port COM1";
        std::vector<std::string> environment;
        if (!Ethernet()) environment.push_back(product.ComEnvironment());
        return RunCli(home, "--package package.bin " + link + " --check sum --skip-same off --backup off update",
                      environment);
    }

    // After SIGTERM: every target as the package's image has it.
    void ExpectEveryTargetWritten() const
    {
        EXPECT_EQ(ReadBytes(product.DumpFile("target01.bin")), images[0]);
        EXPECT_EQ(ReadBytes(product.DumpFile("target02.bin")), images[1]);
        if (Ethernet()) {
            EXPECT_EQ(ReadBytes(product.DumpFile("NET_0A0B.bcd")), images[2]);
        }
    }

    TestHome home;
    SimulatedProduct product;
    std::vector<std::vector<uint8_t>> images;
};

TEST_P(CutMatrix, EndsBySelfAndTheNextRunMendsEverything)
{
    const int n = GetParam().cutAt;
    if (n == 0) {
        // The clean run is the table: every message of it is cut by a case.
        StartProduct({});
        const CliResult clean = Update();
        EXPECT_EQ(clean.status, 0) << clean.output;
        EXPECT_THAT(clean.output, HasSubstr("Update completed."));
        EXPECT_THAT(clean.output, Not(HasSubstr("Warning")));
        product.Stop();
        std::vector<std::string> expected;
        for (const Message& m : Run()) expected.push_back(m.what);
        const std::vector<std::string> heard = MessagesOf(product.Transcript());
        ASSERT_EQ(heard.size(), expected.size()) << product.Transcript();
        for (size_t i = 0; i < heard.size(); ++i)
            EXPECT_THAT(heard[i], HasSubstr(expected[i])) << "message " << i + 1;
        ExpectEveryTargetWritten();
        return;
    }
    const Message& cut = Run()[size_t(n - 1)];
    StartProduct({"--cut-at", std::to_string(n)});

    const CliResult broken = Update();
    ASSERT_NE(broken.status, -1) << "the cut run did not end: " << broken.output;
    EXPECT_THAT(product.Transcript(), HasSubstr("cut at message " + std::to_string(n) + " (" + cut.what));
    if (cut.cut == Fails) {
        EXPECT_NE(broken.status, 0) << broken.output;
        EXPECT_THAT(broken.output, Not(HasSubstr("Update completed.")));
        const bool namesWhere = broken.output.find("Target : ") != std::string::npos &&
                                broken.output.find("Process : ") != std::string::npos;
        const bool saysLink = broken.output.find("kestrune-cli: ") != std::string::npos;
        EXPECT_TRUE(namesWhere || saysLink) << broken.output;
    } else {
        EXPECT_EQ(broken.status, 0) << broken.output;
        EXPECT_THAT(broken.output, HasSubstr("Update completed."));
        EXPECT_THAT(broken.output, HasSubstr(WarningOf(cut.cut)));
    }

    ASSERT_TRUE(product.Signal(SIGUSR1));
    // The next run goes once the product says the cable is mended (a cut cable only).
    if (product.Transcript().find("event cut at message") != std::string::npos) {
        bool saidMended = false;
        for (int tick = 0; tick < 1500 && !saidMended; ++tick) {
            saidMended = product.Transcript().find("event cable mended") != std::string::npos;
            if (!saidMended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(saidMended) << product.Transcript();
    }
    const CliResult again = Update();
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_THAT(again.output, HasSubstr("Update completed."));
    EXPECT_THAT(again.output, Not(HasSubstr("Warning")));
    product.Stop();
    ExpectEveryTargetWritten();
}

std::vector<LinkCase> Cases(bool ethernet)
{
    std::vector<LinkCase> cases{{ethernet, 0}};
    const size_t count = (ethernet ? EthernetRun : SerialRun).size();
    for (size_t n = 1; n <= count; ++n) cases.push_back({ethernet, int(n)});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Ethernet, CutMatrix, ::testing::ValuesIn(Cases(true)), CaseName);
INSTANTIATE_TEST_SUITE_P(Serial, CutMatrix, ::testing::ValuesIn(Cases(false)), CaseName);

}  // namespace
