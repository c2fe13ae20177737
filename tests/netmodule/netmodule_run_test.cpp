// The network module run on virtual time against a simulated module.
#include <gtest/gtest.h>

#include "netmodule_rig.h"
#include "report/error_codes.h"

namespace {

// Byte i is seed + 13 * i, cut to 8 bits: seed 1 gives 1, 14, 27 and so on. Images with different
// seeds differ from the first byte, so files sent in the wrong order are noticed.
std::vector<uint8_t> Image(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 13);
    return bytes;
}

using Lines = std::vector<std::string>;

class NetModuleRun : public ::testing::Test {
protected:
    // The clock is declared first because the rig keeps a reference to it, and members are built
    // in this order and destroyed in reverse.
    CVirtualClock clock;
    CNetModuleRig rig{clock};

    // Leaves out progress, messages and pumps, so a comparison covers just the traffic with the
    // module and the error reports.
    Lines Commands() const { return rig.timeline.Only({"connect", "close", "send", "tftp", "report"}); }
};

}  // namespace

TEST_F(NetModuleRun, BootloaderThenImageRow)
{
    // With TFTP blocks of 512 bytes, 1000 bytes end in a short block of 488, while 1024 bytes fill
    // two blocks and need an empty third to mark the end. The two sizes cover both ways a transfer
    // can finish.
    std::vector<uint8_t> bootloader = Image(1000, 1);
    std::vector<uint8_t> image = Image(1024, 2);
    rig.AddRow(0, 9, "NET", 0x0123, ImageKindBootloader, bootloader);
    rig.AddRow(1, 10, "NET", 0x0123, ImageKindImage, image);

    EXPECT_EQ(1, rig.UpdateNetworkModule());

    // The module starts in its application and keeps its mode across connections. That is why the
    // first row needs "start bootloader" and the second does not. Only the image row is preceded
    // by an erase, and the module goes back to its application once, after the last row.
    const Lines expected{
        "tftp create",
        // row 1: the module runs its application, so it is sent into its bootloader
        "close", "connect 10.1.2.3:5001", "send wake", "send start bootloader", "close",
        "connect 10.1.2.3:5001", "send update bootloader",
        "tftp open 10.1.2.3", "tftp wrq BL_NET_0123.bcd", "tftp close",
        // row 2: the bootloader answers its prompt at once; the image area is erased
        "close", "connect 10.1.2.3:5001", "send wake", "close",
        "connect 10.1.2.3:5001", "send erase image", "send update image",
        "tftp open 10.1.2.3", "tftp wrq NET_0123.bcd", "tftp close",
        // back into the application
        "send wake", "send start image", "close",
    };
    EXPECT_EQ(expected, Commands());
    // Checked with ASSERT because the next lines index both entries.
    ASSERT_EQ(2u, rig.filesSent.size());
    EXPECT_EQ(bootloader, rig.filesSent[0]);
    EXPECT_EQ(image, rig.filesSent[1]);
    EXPECT_EQ(2, rig.State().targetsDone);
    EXPECT_EQ((std::array<uint8_t, 4>{10, 1, 2, 3}), rig.State().ipOctets);
    // The session must be gone when the run returns.
    EXPECT_EQ(nullptr, rig.tftpSession);

    // Ten seconds of pause at the end, pumping once a second.
    const auto& events = rig.timeline.events;
    ASSERT_GE(events.size(), 10u);
    for (size_t i = events.size() - 10; i < events.size(); ++i) EXPECT_EQ("pump", events[i].what);
    // Measured from the event just before the first pump, so the second ahead of that pump counts
    // as well: ten waits of 1,000,000 microseconds.
    EXPECT_EQ(10000000u, events.back().atMicros - events[events.size() - 11].atMicros);
    EXPECT_EQ(10u, rig.timeline.Only({"pump"}).size());
}

TEST_F(NetModuleRun, ImageWithCneRowIsErasedAndNamedWithoutBlanks)
{
    // Already in its bootloader, the module needs no "start bootloader", and none may appear in
    // the list below.
    rig.module->inBootloader = true;
    // The name is padded to eight characters, as in a fixed-width field. The blanks must not reach
    // the file name, which is NET_0A0B.bcd.
    rig.AddRow(4, 12, "NET     ", 0x0A0B, ImageKindImageCne, Image(3, 7));

    EXPECT_EQ(1, rig.UpdateNetworkModule());

    Lines sent = rig.timeline.Only({"send", "tftp wrq"});
    const Lines expected{"send wake",         "send erase image", "send update image cne",
                         "tftp wrq NET_0A0B.bcd", "send wake",    "send start image"};
    EXPECT_EQ(expected, sent);
    EXPECT_EQ(Lines{"progress 12 Erasing(Image)..."}, rig.timeline.Only({"progress 12 Erasing"}));
    // Three bytes fit in one data block, so the bar goes straight from 0 to 100.
    EXPECT_EQ(Lines({"progress 12 Updating(image + cne)... 0", "progress 12 Updating(image + cne)... 100"}),
              rig.timeline.Only({"progress 12 Updating"}));
}

// Neither row qualifies: one is not selected, the other lacks the bootloader bit. The run still
// succeeds, and it creates and drops its TFTP session, but it makes no connection and skips the
// closing pause.
TEST_F(NetModuleRun, NoBootloaderRowConnectsNothing)
{
    rig.AddRow(0, 9, "NET", 0x0123, ImageKindImage, Image(10, 1));
    // AddRow selects the row and sets both link bits, so these changes have to come after it.
    rig.State().targetSelected[0] = false;           // not selected
    rig.AddRow(1, 2, "MAIN", 0x0100, ImageKindImage, Image(10, 1));
    rig.State().package.targets[1].linkMask = LinkMaskEthernet;   // a frame target

    EXPECT_EQ(1, rig.UpdateNetworkModule());

    EXPECT_EQ(Lines{"tftp create"}, Commands());
    EXPECT_EQ(0, rig.State().targetsDone);
    EXPECT_TRUE(rig.timeline.Only({"pump"}).empty());
    EXPECT_EQ(nullptr, rig.tftpSession);
}

TEST_F(NetModuleRun, SameVersionIsPassedWithoutConnectingOrRebooting)
{
    // The run asked the product for its versions on the text channel.
    rig.module->versionAnswer = "VI09:0123;\r";
    ASSERT_EQ(1, rig.networkEngine->Open(TcpAddress("10.1.2.3", 23)));
    ASSERT_EQ(1, rig.networkEngine->InquireVersions());
    ASSERT_EQ(1, rig.networkEngine->ParseVersionAnswer());
    // Drops the connect and the version question of the preparation, so that the checks below see
    // the run alone.
    rig.timeline.events.clear();
    rig.State().skipSameVersion = true;
    rig.AddRow(0, 9, "NET", 0x0123, ImageKindImage, Image(10, 1));

    EXPECT_EQ(1, rig.UpdateNetworkModule());

    EXPECT_EQ(Lines{"tftp create"}, Commands());
    EXPECT_EQ(Lines{"progress 9 Pass update. (The same version.)"}, rig.timeline.Only({"progress"}));
    EXPECT_EQ(3u, rig.timeline.Only({"pump"}).size());   // three seconds, no ten-second pause
    // A row passed over for its version still counts as done.
    EXPECT_EQ(1, rig.State().targetsDone);
}

TEST_F(NetModuleRun, FailedFinalRebootLeavesTheRunSuccessful)
{
    rig.module->inBootloader = true;
    // The module ignores "start image", so the run tries four times and then gives up. The update
    // itself has already gone through, which is why the result stays 1.
    rig.module->answerStartImage = false;
    rig.AddRow(0, 9, "NET", 0x0123, ImageKindBootloader, Image(10, 1));

    EXPECT_EQ(1, rig.UpdateNetworkModule());

    Lines tail = rig.timeline.Only({"send", "close", "report", "message"});
    // Four start commands, no close of the link after them and nothing reported.
    const Lines expectedTail{"send update bootloader", "send wake", "send start image", "send start image",
                             "send start image", "send start image"};
    ASSERT_GE(tail.size(), expectedTail.size());
    EXPECT_EQ(expectedTail, Lines(tail.end() - long(expectedTail.size()), tail.end()));
    // The pause at the end takes place even though the reboot failed.
    EXPECT_EQ(10u, rig.timeline.Only({"pump"}).size());
}

namespace {

// One way for the first row to fail. The arrange function runs after both rows are added, so it
// can change the module, the rig or a row. The tftpOpened field tells whether an open was
// attempted, even one that failed.
struct FailCase {
    const char* name;
    void (*arrange)(CNetModuleRig&);
    const char* report;   // nullptr: the row ends without a report of its own
    bool tftpOpened;
};

// Lets GoogleTest print the case name in place of the raw bytes of the struct.
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }


class NetModuleRowFailure : public ::testing::TestWithParam<FailCase> {};

}  // namespace

// Two good rows are set up and the first is made to fail. The run must stop there with result 0:
// no second row, no return to the application and no closing pause.
TEST_P(NetModuleRowFailure, EndsTheRunWithoutTheFinalReboot)
{
    const FailCase& c = GetParam();
    CVirtualClock clock;
    CNetModuleRig rig(clock);
    rig.module->inBootloader = true;
    rig.AddRow(0, 9, "NET", 0x0123, ImageKindImage, Image(600, 3));
    rig.AddRow(1, 10, "NET", 0x0123, ImageKindImage, Image(600, 4));
    c.arrange(rig);

    EXPECT_EQ(0, rig.UpdateNetworkModule());

    Lines reports = rig.timeline.Only({"report"});
    if (c.report) EXPECT_EQ(Lines{c.report}, reports);
    else EXPECT_TRUE(reports.empty()) << reports.front();
    EXPECT_EQ(c.tftpOpened, !rig.timeline.Only({"tftp open"}).empty());
    EXPECT_TRUE(rig.timeline.Only({"send start image"}).empty()) << "the module stays in its bootloader";
    EXPECT_TRUE(rig.timeline.Only({"pump"}).empty());
    // The failed row is counted too, so 1 means that the second was not begun.
    EXPECT_EQ(1, rig.State().targetsDone) << "the second row is not handled";
    EXPECT_EQ(nullptr, rig.tftpSession);
}

// The reports read target, code, step and percent. Connect 0 is the one that looks for the prompt
// and connect 1 the one that follows it. Both fail with E4, and the step, 2 or 1, tells them
// apart. Faults in the image show no TFTP open because they are found earlier. In the last case
// the data has been sent and only the closing "ok" is lacking.
INSTANTIATE_TEST_SUITE_P(
    Failures, NetModuleRowFailure,
    ::testing::Values(
        FailCase{"PortBeforeReboot", [](CNetModuleRig& r) { r.module->failConnectAt = 0; }, "report 9 E4 2 0", false},
        FailCase{"PortAfterReboot", [](CNetModuleRig& r) { r.module->failConnectAt = 1; }, "report 9 E4 1 0", false},
        FailCase{"UnknownImageKind",
                 [](CNetModuleRig& r) { r.State().package.targets[0].imageKind = 4; }, nullptr, false},
        FailCase{"ImageFileMissing",
                 [](CNetModuleRig& r) { r.State().package.targets[0].imagePath += ".gone"; }, nullptr, false},
        FailCase{"ImageCheckValueWrong",
                 [](CNetModuleRig& r) { r.State().package.targets[0].checkValue += 1; }, nullptr, false},
        FailCase{"TftpSocketDoesNotOpen", [](CNetModuleRig& r) { r.failTftpOpen = 1; }, nullptr, true},
        FailCase{"BootloaderNeverAnswers",
                 [](CNetModuleRig& r) {
                     // Overrides the mode the test set before. The module stays in its application
                     // and does not react to the start command.
                     r.module->inBootloader = false;
                     r.module->answerStartBootloader = false;
                 },
                 "report 9 E3 1 0", false},
        FailCase{"NoOkAfterTheTransfer", [](CNetModuleRig& r) { r.module->answerUpdateOk = false; },
                 "report 9 E0 5 0", true}),
    [](const ::testing::TestParamInfo<FailCase>& p) { return std::string(p.param.name); });

namespace {

// The spoil function changes a row that AddRow has just made valid, so the fault it brings in is
// the sole reason for the failure.
struct ImageFault {
    const char* name;
    uint8_t imageKind;
    void (*spoil)(TargetEntry&);
};

void PrintTo(const ImageFault& c, std::ostream* os) { *os << c.name; }

class NetModuleBadImage : public ::testing::TestWithParam<ImageFault> {};

}  // namespace

// An image that cannot be sent is found before the module is touched: it
// keeps running its application, nothing rebooted, erased or announced.
TEST_P(NetModuleBadImage, LeavesTheModuleUntouched)
{
    const ImageFault& c = GetParam();
    CVirtualClock clock;
    // The module is left in its application here, so a start command sent by mistake would show in
    // inBootloader as well as on the timeline.
    CNetModuleRig rig(clock);
    rig.AddRow(0, 9, "NET", 0x0123, c.imageKind, Image(600, 3));
    c.spoil(rig.State().package.targets[0]);

    EXPECT_EQ(0, rig.UpdateNetworkModule());

    // "tftp create" is not among the prefixes, since creating the session sends nothing to the
    // module.
    EXPECT_EQ(Lines{}, rig.timeline.Only({"connect", "send", "tftp open", "report"}));
    EXPECT_FALSE(rig.module->inBootloader);
    EXPECT_EQ(1, rig.State().targetsDone);
}

// The faults cover the check value, the check kind, the file and the image kind. One of them sits
// in a bootloader row, so that path has to check its image before the reboot too.
INSTANTIATE_TEST_SUITE_P(
    Images, NetModuleBadImage,
    ::testing::Values(
        ImageFault{"WrongCheckValue", ImageKindImage, [](TargetEntry& e) { e.checkValue += 1; }},
        ImageFault{"RefusedCheckKind", ImageKindImageCne, [](TargetEntry& e) { e.checkKind = 3; }},
        ImageFault{"MissingWorkFile", ImageKindImage, [](TargetEntry& e) { e.imagePath += ".gone"; }},
        ImageFault{"BootloaderRowWithWrongCheckValue", ImageKindBootloader,
                   [](TargetEntry& e) { e.checkValue ^= 0x10; }},
        ImageFault{"UnknownImageKind", ImageKindImage, [](TargetEntry& e) { e.imageKind = 4; }}),
    [](const ::testing::TestParamInfo<ImageFault>& p) { return std::string(p.param.name); });
