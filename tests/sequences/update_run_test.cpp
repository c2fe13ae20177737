// A whole update run over a simulated product: states, results, closing reboots.
#include "sequence_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Drives whole update runs through the controller against a simulated product on a virtual clock,
// and judges them by results, error records, displayed texts and the product's event log. A test
// first fills the state and the product's faults, because the run works from them, and only then
// starts it. Order is checked by comparing positions in the event log. The later suites skip the
// three-target set-up: one starts on a connected engine and times the closing reboots, the other
// leaves connect frames unanswered and measures the gaps between sends. Virtual time lets those
// waits be compared to the microsecond.
class UpdateRunTest : public SequenceTest {
protected:
    // The routes "0102" and "0103" both branch off at 01, so target 03 is reached by a switch at
    // 01 and not from 02. The three lengths differ, so an image that lands in the wrong target
    // shows up.
    void ThreeTargets()
    {
        images.push_back(AddTestRow(State(), 0, 1, "01", folder, 1500));
        images.push_back(AddTestRow(State(), 1, 2, "0102", folder, 900));
        images.push_back(AddTestRow(State(), 2, 3, "0103", folder, 700));
        State().targetsSelected = 3;
    }

    // Holds for failed runs as well as completed ones: the engine is gone, and the single disable
    // is paired with a single enable, so no early exit may leave the controls disabled. The status
    // window may be closed more than once, hence the lower bound.
    void ExpectRunEndedCleanly()
    {
        EXPECT_EQ(controller.Engine(), nullptr);
        EXPECT_EQ(controller.disableCalls, 1);
        EXPECT_EQ(controller.enableCalls, 1);
        EXPECT_GE(controller.statusWindowCloses, 1);
    }

    // Filled in the order of the target numbers, so images[t - 1] is what the flash of target t
    // must hold after a completed run.
    std::vector<std::vector<uint8_t>> images;
};

// A target the link cannot write is named at the start; the result is the run's.
struct LeftOutCase {
    // Becomes part of the test's name, so it must be unique in the suite and made of letters and
    // digits.
    const char* name;
    int linkType;
    uint8_t leftOutMask;  // the link mask of target 03
    const char* said;     // "" when nothing is left out
};

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LeftOutTargets : public UpdateRunTest, public ::testing::WithParamInterface<LeftOutCase> {};

// Each case changes the link mask of target 03 alone and still expects ResultCompleted, so leaving
// a target out does not count as a failure.
TEST_P(LeftOutTargets, AreNamedOnceAtTheStartAndTheResultStays)
{
    const LeftOutCase& c = GetParam();
    ThreeTargets();
    State().linkType = c.linkType;
    // The row has to exist first: ThreeTargets puts target 03 at index 2, and the link mask is
    // then replaced for this case.
    State().package.targets[2].linkMask = c.leftOutMask;
    State().package.targets[2].name = "DSP";
    controller.RunUpdate();
    EXPECT_THAT(controller.results, ElementsAre(ResultCompleted));

    std::vector<RunEvent> said;
    for (const RunEvent& event : controller.events)
        if (event.activity == RunActivity::NotWritten) said.push_back(event);
    // With nothing left out there is no event to look at, so the case ends here, before said[0] is
    // read.
    if (*c.said == '\0') {
        EXPECT_TRUE(said.empty());
        return;
    }
    // Fatal on purpose, since the lines below index said[0]. A second event would mean that the
    // target was named twice.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].text, c.said);
    EXPECT_EQ(said[0].targetId, 3);
    EXPECT_EQ(StatusLineOf(said[0]), c.said);  // no count or name in front: it is no step of the run
    // Right after the run's first line, before anything is sent.
    ASSERT_GE(controller.progress.size(), 2u);
    EXPECT_EQ(controller.progress[0].text, "Updating start...");
    EXPECT_EQ(controller.progress[1].text, c.said);
}

// A mask that lacks the current link gives the text for the one link it allows, and a mask of 0
// gets a wording of its own. The last case has a mask that fits its link, which proves that the
// message does not appear without cause.
INSTANTIATE_TEST_SUITE_P(
    Link, LeftOutTargets,
    ::testing::Values(LeftOutCase{"EthernetOnlyOverSerial", LinkRS232C, LinkMaskBootloader,
                                  "03:DSP: not written over RS-232C: Ethernet only"},
                      LeftOutCase{"SerialOnlyOverEthernet", LinkEthernet, LinkMaskRs232c,
                                  "03:DSP: not written over Ethernet: RS-232C only"},
                      LeftOutCase{"NoLink", LinkEthernet, 0, "03:DSP: not written over Ethernet: marked for no link"},
                      LeftOutCase{"NothingLeftOut", LinkRS232C, LinkMaskRs232c, ""}),
    [](const ::testing::TestParamInfo<LeftOutCase>& param) { return std::string(param.param.name); });

TEST_F(UpdateRunTest, SerialRunWritesEveryTargetAndRebootsInOrder)
{
    ThreeTargets();
    State().package.header.connectBaudIndex = 0;
    product.connectBaudIndex = 0;
    State().baudIndex = 4;
    // Caps the speed of the run: the operator chose index 4 and target 01 takes at most index 3,
    // so min(4, 3) = 3 and the speed frame must be logged as "U 01 b3".
    State().package.targets[0].maxBaudIndex = 3;
    controller.RunUpdate();

    ASSERT_THAT(controller.results, ElementsAre(ResultCompleted));
    EXPECT_THAT(controller.errors, IsEmpty());
    // Reads each flash from address 0 for exactly the length of its image, so the three different
    // sizes are compared in full.
    for (uint8_t t = 1; t <= 3; ++t) EXPECT_EQ(product.FlashBytes(t, 0, uint32_t(images[t - 1].size())), images[t - 1]);
    // The text channel at 9600 bps, the frame channel at the connect speed,
    // then min(115200, target 01's 57600).
    EXPECT_EQ(product.events[0], "open 0 0");
    EXPECT_LT(IndexOf("text RBUPDATE"), IndexOf("C 01"));
    EXPECT_LT(IndexOf("C 01"), IndexOf("U 01 b3"));
    // The closing reboots: back to 01 -> 02, normal mode, then 9600 bps and backup initialisation.
    const long rbnorm = IndexOf("text RBNORM");
    const long rbinit = IndexOf("text RBINIT");
    // IndexOf gives -1 for an event that never came, and position 0 has no predecessor. Both must
    // be ruled out before the event at rbnorm - 1 is read.
    ASSERT_GT(rbnorm, 0);
    // The route to 02 is taken again just before "RBNORM". The ending l0 goes with the serial
    // link; the same switch over Ethernet is logged with l1.
    EXPECT_EQ(product.events[size_t(rbnorm) - 1], "X 01>02 l0");
    EXPECT_EQ(product.events[size_t(rbinit) - 1], "open 0 0");
    EXPECT_LT(rbnorm, rbinit);
    EXPECT_TRUE(controller.ShowedText("Reboot(Update Mode)..."));
    EXPECT_TRUE(controller.ShowedText("Reboot(Nomal Mode)..."));
    EXPECT_TRUE(controller.ShowedText("Reboot(Initialize Backup)..."));
    // "RBINIT" comes 5 s after "Reboot(Nomal Mode)..." was shown.
    EXPECT_GE(controller.TimeOfText("Reboot(Initialize Backup)...") - controller.TimeOfText("Reboot(Nomal Mode)..."),
              5000000u);
    EXPECT_EQ(State().productModelCode, "0009");
    ExpectRunEndedCleanly();
}

TEST_F(UpdateRunTest, SerialRunOnADevicePathReopensThatDeviceAtEveryStep)
{
    ThreeTargets();
    // Differs from the fixture's 0, and the device path set next must win over it: an open by
    // number would be logged as "open 9 ..." and fail the prefix check below.
    State().comPortIndex = 9;
    State().comPortDevice = "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0";
    State().package.targets[0].maxBaudIndex = 3;
    controller.RunUpdate();

    ASSERT_THAT(controller.results, ElementsAre(ResultCompleted));
    const auto opens = product.EventsStartingWith("open ");
    // Text channel, frame channel, after the speed change, per route hop, closing reboot.
    EXPECT_GE(opens.size(), 6u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The speed after the path is left open because it changes between steps.
    for (const std::string& open : opens) EXPECT_EQ(open.rfind("open /dev/serial/by-id/usb-FTDI_FT232R-if00-port0 ", 0), 0u) << open;
    EXPECT_EQ(product.events[size_t(IndexOf("text RBINIT")) - 1], "open /dev/serial/by-id/usb-FTDI_FT232R-if00-port0 0");
}

TEST_F(UpdateRunTest, EthernetRunUsesItsThreeConnections)
{
    ThreeTargets();
    State().linkType = LinkEthernet;
    controller.RunUpdate();

    ASSERT_THAT(controller.results, ElementsAre(ResultCompleted));
    for (uint8_t t = 1; t <= 3; ++t) EXPECT_EQ(product.FlashBytes(t, 0, uint32_t(images[t - 1].size())), images[t - 1]);
    // The frame port appears twice: once for the writing and once more for the switch back ahead
    // of "RBNORM". The text port frames the run, first for "RBUPDATE" and last for "RBINIT".
    EXPECT_THAT(product.EventsStartingWith("connect "),
                ElementsAre("connect 127.0.0.2 23", "connect 127.0.0.2 5000", "connect 127.0.0.2 5000",
                            "connect 127.0.0.2 23"));
    // A network link has no line speed to raise, so no speed frame may go out.
    EXPECT_EQ(product.CountEvents("U "), 0u);
    EXPECT_TRUE(Happened("X 01>02 l1"));
    EXPECT_LT(IndexOf("text RBNORM"), IndexOf("text RBINIT"));
    // Every connection is closed at the end.
    EXPECT_EQ(product.events.back(), "close");
    ExpectRunEndedCleanly();
}

TEST_F(UpdateRunTest, ModelMismatchEndsBeforeAnySwitchOrWrite)
{
    ThreeTargets();
    // Only the low 16 bits count: 0xABCD0007 gives "0007", which differs from the package's
    // "0009".
    product.modelCode = 0xABCD0007;
    controller.RunUpdate();

    EXPECT_THAT(controller.results, ElementsAre(ResultModelMismatch));
    EXPECT_EQ(State().productModelCode, "0007");
    // Neither a target switch nor the declaration of an image may be logged, so the mismatch has
    // to be found while the run is still at target 01.
    EXPECT_EQ(product.CountEvents("X "), 0u);
    EXPECT_EQ(product.CountEvents("L "), 0u);
    EXPECT_EQ(product.CountEvents("text RBNORM"), 0u);
    ExpectRunEndedCleanly();
}

TEST_F(UpdateRunTest, UpperHalfOfTheCodeIsNotTheModel)
{
    ThreeTargets();
    // 0x12340009 & 0xFFFF is 0x0009, so the model matches although the upper half is not zero.
    product.modelCode = 0x12340009;
    controller.RunUpdate();
    EXPECT_THAT(controller.results, ElementsAre(ResultCompleted));
    EXPECT_EQ(State().productModelCode, "0009");
}

TEST_F(UpdateRunTest, FailedTargetEndsTheRunWithoutClosingReboots)
{
    ThreeTargets();
    // The key is the frame letter and the target, so target 01 is written normally and the first
    // data frame to 02 is answered with the error.
    product.faults["P 02"].errorCode = 0xE8;
    controller.RunUpdate();

    EXPECT_THAT(controller.results, ElementsAre(ResultFailed));
    ASSERT_EQ(controller.errors.size(), 1u);
    EXPECT_EQ(controller.errors[0].targetId, 2);
    EXPECT_EQ(controller.errors[0].errorCode, ErrTarget);
    EXPECT_EQ(controller.errors[0].step, StepUpdate);
    EXPECT_EQ(product.CountEvents("text RBNORM"), 0u);
    EXPECT_EQ(product.CountEvents("text RBINIT"), 0u);
    // Target 03 would be reached by this switch. Its absence shows that the run stops at the
    // failed target and does not go on with the next row.
    EXPECT_EQ(product.CountEvents("X 01>03"), 0u);
    ExpectRunEndedCleanly();
}

TEST_F(UpdateRunTest, ImageThatFailsItsCheckIsNeverSent)
{
    ThreeTargets();
    // Flipping one bit changes the stored value whatever it was, so it can no longer agree with
    // the image.
    State().package.targets[1].checkValue ^= 1;
    controller.RunUpdate();

    EXPECT_THAT(controller.results, ElementsAre(ResultFailed));
    // The check must come before the declaration "L", so that target 02 hears nothing about an
    // image that will not be written.
    EXPECT_EQ(product.CountEvents("L 02"), 0u);
    // Unlike an error answer from a target, a failed image check leaves no error record; only the
    // result tells of it.
    EXPECT_THAT(controller.errors, IsEmpty());
}

// Another user swaps an image in the work folder after the load, keeping its
// byte sum: the bytes are not the package's, so they are never sent.
TEST_F(UpdateRunTest, ImageChangedInTheWorkFolderAfterTheLoadIsNeverSent)
{
    ThreeTargets();
    for (int row = 0; row < 3; ++row) AsUnpacked(row, images[size_t(row)]);
    std::vector<uint8_t> reversed(images[1].rbegin(), images[1].rend());
    ReplaceImageFile(1, reversed);
    controller.RunUpdate();

    EXPECT_THAT(controller.results, ElementsAre(ResultFailed));
    EXPECT_EQ(product.CountEvents("L 01"), 1u);
    EXPECT_EQ(product.CountEvents("L 02"), 0u);
    EXPECT_THAT(ReportTexts(), ElementsAre(ImageChangedText(State().package.targets[1])));
    EXPECT_EQ(controller.events.back().kind, RunEventKind::Result);
}

TEST_F(UpdateRunTest, SilentRebootCommandsDoNotStopTheRun)
{
    ThreeTargets();
    product.answersReboot = false;
    controller.RunUpdate();

    EXPECT_THAT(controller.results, ElementsAre(ResultCompleted));
    // The "Reboot(...)" texts stand for confirmed commands, so none of the three may appear when
    // the product stays silent.
    EXPECT_FALSE(controller.ShowedText("Reboot(Update Mode)..."));
    EXPECT_FALSE(controller.ShowedText("Reboot(Nomal Mode)..."));
    // An unanswered "RBNORM" does not keep "RBINIT" from being sent.
    EXPECT_GT(product.CountEvents("text RBINIT"), 0u);
    EXPECT_FALSE(controller.ShowedText("Reboot(Initialize Backup)..."));
    // The result stands, but the operator is told to restart the product.
    EXPECT_TRUE(controller.ShowedText(NormalRebootWarning));
    EXPECT_TRUE(controller.ShowedText(InitializeRebootWarning));
    EXPECT_THAT(NormalRebootWarning, ::testing::HasSubstr("switch it off and on"));
}

TEST_F(UpdateRunTest, ConfirmedRebootsWarnOfNothing)
{
    ThreeTargets();
    controller.RunUpdate();
    EXPECT_THAT(controller.results, ElementsAre(ResultCompleted));
    // A match at position 0 would be a text that begins with "Warning"; npos means that it does
    // not. This is the counterpart of the silent reboots above.
    for (const std::string& text : controller.ProgressTexts()) EXPECT_EQ(text.rfind("Warning", 0), std::string::npos) << text;
}

TEST_F(UpdateRunTest, UnparsableVersionAnswerStopsBeforeTheReboot)
{
    ThreeTargets();
    State().skipSameVersion = true;
    product.versionAnswer = "VI15:0123;";  // ID 21 does not exist
    controller.RunUpdate();

    EXPECT_THAT(controller.results, ElementsAre(ResultCommError));
    EXPECT_TRUE(controller.ShowedText("Request Version..."));
    // The result alone does not say what was wrong: the line beside it does.
    ASSERT_EQ(controller.linkFailures.size(), 1u);
    EXPECT_THAT(controller.linkFailures[0], HasSubstr("\"VI?\""));
    EXPECT_THAT(controller.linkFailures[0], HasSubstr("does not parse: \"VI15:0123;\\x0D\""));
    EXPECT_EQ(product.CountEvents("text RBUPDATE"), 0u);
    EXPECT_THAT(product.FrameEvents(), IsEmpty());
}

TEST_F(UpdateRunTest, OptionOffSendsNoVersionInquiry)
{
    ThreeTargets();
    State().skipSameVersion = false;
    product.versionAnswer = "VI01:0100;";
    controller.RunUpdate();

    EXPECT_THAT(controller.results, ElementsAre(ResultCompleted));
    EXPECT_EQ(product.CountEvents("text VI?"), 0u);
    EXPECT_FALSE(controller.ShowedText("Request Version..."));
}

TEST_F(UpdateRunTest, UnreachableTarget01IsACommunicationError)
{
    ThreeTargets();
    // Far more than the four times a connect frame is sent, so target 01 stays silent for the
    // whole run.
    product.faults["C 01"].silentAnswers = 100;
    controller.RunUpdate();

    EXPECT_THAT(controller.results, ElementsAre(ResultCommError));
    EXPECT_EQ(product.CountEvents("I "), 0u);
    ExpectRunEndedCleanly();
}

TEST_F(UpdateRunTest, LoopbackPlugEndsAtTheConnectionAndSaysTheLineEchoes)
{
    ThreeTargets();
    // With the product off and the line echoing, the tool gets back its own bytes and nothing
    // else, which is what a loopback plug does.
    product.switchedOff = true;
    product.lineEchoes = true;
    controller.RunUpdate();

    EXPECT_THAT(controller.results, ElementsAre(ResultCommError));
    ASSERT_EQ(controller.errors.size(), 1u);
    EXPECT_EQ(controller.errors[0].step, StepConnect);
    EXPECT_THAT(controller.linkFailures,
                ElementsAre("port 0 echoes what it is sent: a loopback plug or a wrong cable, not the product"));
    ExpectRunEndedCleanly();
}

TEST_F(UpdateRunTest, ProductThatAnswersTextButNoFramesGetsNoLineReason)
{
    ThreeTargets();
    product.faults["C 01"].silentAnswers = 100;
    controller.RunUpdate();
    // The result is the same as with the echoing line. Only the empty list of link failures tells
    // the two cases apart.
    EXPECT_THAT(controller.results, ElementsAre(ResultCommError));
    EXPECT_THAT(controller.linkFailures, IsEmpty()) << "the product did talk: the report says the rest";
}

TEST_F(UpdateRunTest, TextChannelThatDoesNotOpenSendsNothing)
{
    ThreeTargets();
    product.missingComPorts = {0};
    controller.RunUpdate();

    EXPECT_THAT(controller.results, ElementsAre(ResultCommError));
    // Compares the whole log: one failed open, with no second try, no text command and no frame
    // after it.
    EXPECT_THAT(product.events, ElementsAre("open-fail 0"));
}

}  // namespace

namespace {

// The events logged since `from`, each with its time in whole seconds after `t0`.
std::vector<std::pair<uint64_t, std::string>> EventsSince(const CFakeProduct& product, size_t from, uint64_t t0)
{
    std::vector<std::pair<uint64_t, std::string>> found;
    // `t0` must not be later than the first event taken, since the unsigned difference would wrap.
    // The division cuts off: 5000000 us gives 5, 4999999 us gives 4.
    for (size_t k = from; k < product.timedEvents.size(); ++k)
        found.push_back({(product.timedEvents[k].first - t0) / 1000000u, product.timedEvents[k].second});
    return found;
}

struct ClosingRebootCase {
    const char* name;
    LinkKind variant;
    std::vector<std::pair<uint64_t, std::string>> timeline;
};

// GoogleTest finds this through the namespace of the argument and prints the case's name in place
// of its raw contents.
void PrintTo(const ClosingRebootCase& c, std::ostream* os) { *os << c.name; }

class ClosingReboots : public SequenceTest, public ::testing::WithParamInterface<ClosingRebootCase> {};

// Five seconds before the switch back, before "RBNORM", after its answer and
// after the answer to "RBINIT"; Ethernet reconnects to the frame port first
// and closes after each reboot.
TEST_P(ClosingReboots, WaitFiveSecondsAroundEachStep)
{
    const ClosingRebootCase& c = GetParam();
    AddTestRow(State(), 0, 1, "01", folder, 16);
    AddTestRow(State(), 1, 2, "0102", folder, 16);
    ConnectedEngine(c.variant);
    // ConnectedEngine clears product.events but not timedEvents, so the entries of the set-up are
    // skipped by position.
    const size_t from = product.timedEvents.size();
    const uint64_t t0 = clock.NowMicros();

    // The order matters: the timeline expects the switch and "RBNORM" from the first call and
    // "RBINIT" from the second.
    EXPECT_EQ(controller.RebootNormal(), 1);
    EXPECT_EQ(controller.RebootInitialize(), 1);

    EXPECT_EQ(EventsSince(product, from, t0), c.timeline);
    // Four waits of 5 s. Over serial the last event comes at second 15, so only this total proves
    // the wait after "RBINIT".
    EXPECT_EQ(clock.NowMicros() - t0, 20000000u);
    EXPECT_EQ(controller.TimeOfText("Reboot(Nomal Mode)...") - t0, 10000000u);
    EXPECT_EQ(controller.TimeOfText("Reboot(Initialize Backup)...") - t0, 15000000u);
    for (const ProgressRecord& p : controller.progress)
        if (p.text.compare(0, 6, "Reboot") == 0) {
            // The reboots concern the product as a whole, so their texts carry 0 and no target's
            // number.
            EXPECT_EQ(p.targetId, 0) << p.text;
        }
    EXPECT_THAT(controller.errors, IsEmpty());
}

// Both links follow the same steps: switch at 5, "RBNORM" at 5 + 5 = 10, "RBINIT" at 10 + 5 = 15.
// The connection changes themselves take no virtual time, which is why several events share a
// second.
INSTANTIATE_TEST_SUITE_P(
    Links, ClosingReboots,
    ::testing::Values(
        ClosingRebootCase{"Serial",
                          LinkSerial,
                          {{5, "X 01>02 l0"}, {10, "text RBNORM"}, {15, "close"}, {15, "open 0 0"}, {15, "text RBINIT"}}},
        ClosingRebootCase{"Ethernet",
                          LinkTcp,
                          {{0, "close"},
                           {0, "connect 127.0.0.2 5000"},
                           {5, "X 01>02 l1"},
                           {10, "text RBNORM"},
                           {15, "close"},
                           {15, "connect 127.0.0.2 23"},
                           {15, "text RBINIT"},
                           {20, "close"}}}),
    [](const auto& p) { return std::string(p.param.name); });

struct ConnectWaitCase {
    const char* name;
    const char* silentFrame;   // the connect frame the product never answers
    // A plain function pointer, so the lambdas below cannot capture anything; the product and the
    // harness reach them as arguments.
    void (*run)(CFakeProduct&, CControllerHarness&);
    uint64_t secondsPerAttempt;
};

void PrintTo(const ConnectWaitCase& c, std::ostream* os) { *os << c.name; }

class ConnectWaits : public SequenceTest, public ::testing::WithParamInterface<ConnectWaitCase> {};

// The check waits 3 s for each connect answer, the run (target 01 and every
// hop) 5 s; four sends in all.
TEST_P(ConnectWaits, EachAttemptWaitsTheTimeOutOfItsStep)
{
    const ConnectWaitCase& c = GetParam();
    AddTestRow(State(), 0, 1, "01", folder, 16);
    AddTestRow(State(), 1, 2, "0102", folder, 16);
    State().targetsSelected = 2;
    // The fault key and the logged event are the same string, so one field both silences the frame
    // and picks its sends out of the log.
    product.faults[c.silentFrame].silentAnswers = 100;
    c.run(product, controller);

    std::vector<uint64_t> sent;
    for (const auto& e : product.timedEvents)
        if (e.second == c.silentFrame) sent.push_back(e.first);
    // One send and three repeats give three gaps to compare. The wait after the fourth send is not
    // measured, as no send follows it.
    ASSERT_EQ(sent.size(), 4u);
    for (size_t k = 1; k < sent.size(); ++k) EXPECT_EQ(sent[k] - sent[k - 1], c.secondsPerAttempt * 1000000u);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ConnectWaits,
    ::testing::Values(ConnectWaitCase{"CheckCommunication", "C 01",
                                      [](CFakeProduct& p, CControllerHarness& h) {
                                          p.lineBaudIndex = 4;  // the operator's 115200 bps
                                          h.CheckCommunication();
                                      },
                                      3},
                      ConnectWaitCase{"RunToTarget01", "C 01",
                                      [](CFakeProduct&, CControllerHarness& h) { h.RunUpdate(); }, 5},
                      ConnectWaitCase{"RunToTarget01OverEthernet", "C 01",
                                      [](CFakeProduct&, CControllerHarness& h) {
                                          h.State().linkType = LinkEthernet;
                                          h.RunUpdate();
                                      },
                                      5},
                      ConnectWaitCase{"HopOverEthernet", "C 02",
                                      [](CFakeProduct&, CControllerHarness& h) {
                                          h.State().linkType = LinkEthernet;
                                          h.RunUpdate();
                                      },
                                      5}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
