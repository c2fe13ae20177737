// Check communication: the text channel first, the frame channel only when
// "VI?" stays unanswered, one alert at the end.
#include "sequence_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Runs the controller's communication check against a simulated product and compares the product's
// event log with the expected order. The check opens the text channel and sends "VI?"; an answer
// ends it there, while silence closes the link and opens the frame channel for a "C 01". The tests
// vary speed, port, link type and line behaviour through State() and the product before the one
// call to the check. ExpectOnlyAlert then verifies the end state that the tests share.
class CheckCommunicationTest : public SequenceTest {
protected:
    // Call it after exactly one check on a fresh fixture, because the counters run from the start
    // of the test. One engine is expected even when both channels were used.
    void ExpectOnlyAlert(bool ok)
    {
        // The check's result, as its one box shows it; no other box.
        if (ok) {
            EXPECT_THAT(controller.results, ElementsAre(CheckResultOk));
            EXPECT_THAT(controller.resultTexts, ElementsAre("Communication check OK."));
        } else {
            EXPECT_THAT(controller.results, ElementsAre(CheckResultNg));
            EXPECT_THAT(controller.resultTexts, ElementsAre("Communication check NG!"));
        }
        EXPECT_THAT(controller.infoAlerts, IsEmpty());
        EXPECT_THAT(controller.errorAlerts, IsEmpty());
        // Quiet flags are back, the engine is gone, the controls enabled again.
        EXPECT_EQ(State().statusQuiet, 0);
        EXPECT_EQ(State().alertQuiet, 0);
        EXPECT_EQ(controller.Engine(), nullptr);
        EXPECT_EQ(controller.enginesCreated, 1);
        EXPECT_EQ(controller.disableCalls, 1);
        EXPECT_EQ(controller.enableCalls, 1);
    }
};

TEST_F(CheckCommunicationTest, AnsweredVersionInquiryIsOkWithoutAnyFrame)
{
    product.versionAnswer = "VI01:0123;";
    controller.CheckCommunication();

    // The text channel opens at speed index 0, whatever speed is set for the frame channel.
    EXPECT_THAT(product.events, ElementsAre("open 0 0", "text VI?", "close"));
    ExpectOnlyAlert(true);
    // The first text shows; everything after it is quiet.
    ASSERT_GE(controller.progress.size(), 1u);
    EXPECT_EQ(controller.progress[0].text, "Checking communication...");
    EXPECT_EQ(controller.progress[0].statusQuiet, 0);
    for (size_t k = 1; k < controller.progress.size(); ++k) EXPECT_EQ(controller.progress[k].statusQuiet, 1);
}

TEST_F(CheckCommunicationTest, SilentTextChannelFallsBackToTheFrameChannel)
{
    State().package.header.connectBaudIndex = 2;
    product.lineBaudIndex = 2;
    controller.CheckCommunication();

    // The package's connect speed, not the operator's 115200 bps.
    EXPECT_EQ(product.CountEvents("text VI?"), 4u);
    // The port has to be closed before it is opened again at the other speed.
    EXPECT_GT(IndexOf("open 0 2"), IndexOf("close"));
    EXPECT_FALSE(Happened("open 0 4"));
    EXPECT_THAT(product.FrameEvents(), ElementsAre("C 01"));
    ExpectOnlyAlert(true);
}

TEST_F(CheckCommunicationTest, WithoutConnectSpeedTheOperatorsSpeedIsUsed)
{
    // Index 0 in the package header counts as no connect speed, so the operator's index 4 is
    // taken.
    State().package.header.connectBaudIndex = 0;
    State().baudIndex = 4;
    product.lineBaudIndex = 4;
    controller.CheckCommunication();

    EXPECT_TRUE(Happened("open 0 4"));
    ExpectOnlyAlert(true);
}

TEST_F(CheckCommunicationTest, UnansweredConnectIsNgAndItsReportRaisesNoAlert)
{
    product.lineBaudIndex = 4;
    // Far more silent answers than the command has sends, so no resend can succeed.
    product.faults["C 01"].silentAnswers = 100;
    controller.CheckCommunication();

    EXPECT_EQ(product.CountEvents("C 01"), 4u);  // the command's own resends
    ExpectOnlyAlert(false);
    ASSERT_EQ(controller.errors.size(), 1u);
    EXPECT_EQ(controller.errors[0].step, StepConnect);
    // The failure still reaches the controller as an error. The quiet flag it carries is what
    // keeps a second box away.
    EXPECT_EQ(controller.errors[0].alertQuiet, 1);
}

// What the line itself showed goes beside the NG: its own bytes back, or nothing at all.
struct LineCase {
    const char* name;
    LinkType link;
    bool switchedOff;
    bool lineEchoes;
    bool ok;
    // Compared as a whole list, so an empty one demands that no reason is given.
    std::vector<std::string> reasons;
};

// GoogleTest finds this by argument type and prints the case name in a failure instead of raw
// bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class CheckOnALine : public CheckCommunicationTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(CheckOnALine, SaysWhatTheLineShowed)
{
    const LineCase& c = GetParam();
    State().linkType = c.link;
    product.lineBaudIndex = 4;
    product.switchedOff = c.switchedOff;
    product.lineEchoes = c.lineEchoes;
    controller.CheckCommunication();

    ExpectOnlyAlert(c.ok);
    EXPECT_EQ(controller.linkFailures, c.reasons);
}

// With a loopback plug the echoed frame would pass for an answer, so the check has to recognise
// its own bytes and give NG. An echo with the product behind it must still end in OK. Ethernet
// names both addresses it tried, the text channel's port 23 and the frame port.
INSTANTIATE_TEST_SUITE_P(
    Lines, CheckOnALine,
    ::testing::Values(
        LineCase{"ProductOn", LinkRS232C, false, false, true, {}},
        LineCase{"ProductOff",
                 LinkRS232C,
                 true,
                 false,
                 false,
                 {"no answer on port 0 within 16 s: is the product on, the cable in, the port right?"}},
        // The frame channel's 'C' comes back as the very bytes of the product's answer.
        LineCase{"LoopbackPlug",
                 LinkRS232C,
                 true,
                 true,
                 false,
                 {"port 0 echoes what it is sent: a loopback plug or a wrong cable, not the product"}},
        LineCase{"EchoInFrontOfTheProduct", LinkRS232C, false, true, true, {}},
        LineCase{"EthernetProductOff",
                 LinkEthernet,
                 true,
                 false,
                 false,
                 {"no answer on 127.0.0.2:23 or 127.0.0.2:5000 within 16 s: is the product on, the cable in, the "
                  "address right?"}}),
    [](const ::testing::TestParamInfo<LineCase>& p) { return std::string(p.param.name); });

TEST_F(CheckCommunicationTest, ALineThatTalksButNeverAnswersIsNamed)
{
    // Noise all the time, and no product behind it: every wait ends by its
    // deadline, and the line is named beside the NG.
    State().linkType = LinkRS232C;
    product.switchedOff = true;
    product.lineNoise = true;
    controller.CheckCommunication();

    ExpectOnlyAlert(false);
    // Exactly one reason must exist before its text is read.
    ASSERT_EQ(controller.linkFailures.size(), 1u);
    EXPECT_THAT(controller.linkFailures[0], HasSubstr("no answer of the product on port 0 within "));
    EXPECT_THAT(controller.linkFailures[0], HasSubstr(" bytes came: another device on the port, the wrong line "
                                                      "speed or a noisy line?"));
    // Limits the check to 40 s of simulated time: bytes that keep coming must not push the
    // deadlines back.
    EXPECT_LT(clock.NowMicros(), 40000000u);
}

TEST_F(CheckCommunicationTest, PortThatDoesNotOpenIsNgAtOnce)
{
    product.missingComPorts = {2};
    State().comPortIndex = 2;
    controller.CheckCommunication();

    // A port that fails to open ends the check: no "VI?", no second try for the frame channel and
    // no close.
    EXPECT_THAT(product.events, ElementsAre("open-fail 2"));
    ExpectOnlyAlert(false);
    // The link's reason reaches the controller, the quiet flags notwithstanding.
    EXPECT_THAT(controller.linkFailures, ElementsAre("2: no such device"));
}

TEST_F(CheckCommunicationTest, APortPastCom8OpensItsDeviceOnBothChannels)
{
    // Port indexes count from zero, so 0 to 7 are COM1 to COM8. Index 8 means the port is given by
    // its device path.
    State().comPortIndex = 8;
    State().comPortDevice = "/dev/ttyUSB0";
    State().package.header.connectBaudIndex = 2;
    product.lineBaudIndex = 2;
    controller.CheckCommunication();

    EXPECT_EQ(product.events.front(), "open /dev/ttyUSB0 0");
    EXPECT_TRUE(Happened("open /dev/ttyUSB0 2"));
    // The path must replace the number in every open; the number 8 itself must not be used as a
    // port.
    EXPECT_TRUE(product.EventsStartingWith("open 8").empty());
    ExpectOnlyAlert(true);
}

TEST_F(CheckCommunicationTest, EthernetUsesPort23ThenTheOperatorsPort)
{
    State().linkType = LinkEthernet;
    // The leading digits of the port text count and the rest is ignored, giving 6000. The text
    // channel keeps to port 23 regardless.
    State().portText = "6000xyz";
    product.framePort = 6000;
    controller.CheckCommunication();

    EXPECT_THAT(product.events, ElementsAre("connect 127.0.0.2 23", "text VI?", "text VI?", "text VI?", "text VI?",
                                            "close", "connect 127.0.0.2 6000", "C 01", "close"));
    ExpectOnlyAlert(true);
}

TEST_F(CheckCommunicationTest, EthernetPortTextWithoutDigitsOnlyLeavesTheTextChannel)
{
    State().linkType = LinkEthernet;
    // Text that begins with a letter gives port 0. The text channel has already gone unanswered,
    // so the failed connect leaves NG.
    State().portText = "x5000";
    controller.CheckCommunication();
    EXPECT_TRUE(Happened("connect-fail 127.0.0.2 0"));
    ExpectOnlyAlert(false);
}

TEST_F(CheckCommunicationTest, OtherLinkDoesNothing)
{
    State().linkType = LinkIEEE1394;
    controller.CheckCommunication();
    EXPECT_THAT(product.events, IsEmpty());
    EXPECT_THAT(controller.infoAlerts, IsEmpty());
    EXPECT_THAT(controller.errorAlerts, IsEmpty());
    // ExpectOnlyAlert does not fit here, since it expects one engine and one result.
    EXPECT_EQ(controller.enginesCreated, 0);
}

}  // namespace
