// A line that gives back what it is sent (a loopback plug, a modem in echo
// mode, a wrong cable) is not the product: its echo is never an answer.
#include <gtest/gtest.h>

#include "report/error_codes.h"
#include "support/engine_rig.h"

namespace {

const Bytes ConnectFrame = WithSum({0xAA, 'C', 1});

void EchoEveryWrite(CFakeLink& link, int times = -1)
{
    link.ReplyWhen([](const Bytes&) { return true; }, [](const Bytes& written) { return written; }, 0, times);
}

// A product behind the echo: what it was sent comes back, then its answer.
// Added before EchoEveryWrite, as the first matching rule answers.
void EchoThenAnswer(CFakeLink& link, const Bytes& written, const Bytes& answer)
{
    Bytes both = written;
    both.insert(both.end(), answer.begin(), answer.end());
    link.ReplyTo(written, both, 20);
}

struct EchoedCommand {
    const char* name;
    int (CTargetProtocol::*command)();
};

class EchoedTextCommand : public ::testing::TestWithParam<EchoedCommand> {};

TEST_P(EchoedTextCommand, HearsOnlyItsEchoAndTimesOutAsSilenceDoes)
{
    CEngineRig rig(LinkSerial);
    EchoEveryWrite(*rig.link);
    EXPECT_EQ(((*rig.engine).*GetParam().command)(), ErrTimeout);
    EXPECT_DOUBLE_EQ(rig.Seconds(), 4.0);
    EXPECT_EQ(rig.link->Writes().size(), 4u);
    EXPECT_TRUE(rig.engine->LineEchoes());
    EXPECT_EQ(rig.engine->PeerBytesHeard(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Commands, EchoedTextCommand,
                         ::testing::Values(EchoedCommand{"versions", &CTargetProtocol::SendVersionInquiry},
                                           EchoedCommand{"update", &CTargetProtocol::SendRebootUpdate},
                                           EchoedCommand{"normal", &CTargetProtocol::SendRebootNormal}),
                         [](const ::testing::TestParamInfo<EchoedCommand>& p) { return std::string(p.param.name); });

TEST(EchoingLine, TheAnswerBehindTheEchoIsTaken)
{
    CEngineRig rig(LinkSerial);
    EchoThenAnswer(*rig.link, TextBytes("VI?\r"), TextBytes("VI01:0123;\r"));
    EchoEveryWrite(*rig.link);
    ASSERT_EQ(rig.engine->SendVersionInquiry(), 0);
    ASSERT_EQ(rig.engine->ParseVersionAnswer(), 1);
    EXPECT_STREQ(rig.engine->Versions().primary[0], "0123");
    EXPECT_EQ(rig.link->Writes().size(), 1u);
}

TEST(EchoingLine, AConnectFrameComesBackOnlyAsItsEcho)
{
    // The echo of AA 43 01 EE is the very answer of a product: once the line
    // is known to echo, a connection needs the product's copy behind it.
    struct Case {
        const char* name;
        bool productBehind;
        int connected;
        size_t sends;
    } const cases[] = {{"LoopbackPlug", false, 0, 4}, {"ProductBehindTheEcho", true, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEngineRig rig(LinkSerial);
        if (c.productBehind) EchoThenAnswer(*rig.link, ConnectFrame, ConnectFrame);
        EchoEveryWrite(*rig.link);
        EXPECT_EQ(rig.engine->SendRebootUpdate(), ErrTimeout);
        ASSERT_TRUE(rig.engine->LineEchoes());
        EXPECT_EQ(rig.engine->ConnectTarget(1, 3), c.connected);
        size_t connects = 0;
        for (const auto& w : rig.link->Writes())
            if (w.bytes == ConnectFrame) ++connects;
        EXPECT_EQ(connects, c.sends);
    }
}

TEST(EchoingLine, OnACleanLineTheProductsConnectAnswerIsTheAnswer)
{
    CEngineRig rig(LinkSerial);
    rig.link->ReplyTo(ConnectFrame, ConnectFrame, 20);
    EXPECT_EQ(rig.engine->ConnectTarget(1, 3), 1);
    EXPECT_FALSE(rig.engine->LineEchoes());
    EXPECT_EQ(rig.engine->PeerBytesHeard(), 4u);
}

TEST(EchoingLine, AnAnswerThatOnlyBeginsLikeTheEchoIsKeptWhole)
{
    // The line echoed the text commands, then stops (the plug is pulled and
    // the product put in): the 'A' answer starts with the same 0xAA as the
    // 'X' frame, and that byte must still reach the frame receiver.
    CEngineRig rig(LinkSerial);
    EchoEveryWrite(*rig.link, 4);
    EXPECT_EQ(rig.engine->SendRebootUpdate(), ErrTimeout);
    ASSERT_TRUE(rig.engine->LineEchoes());
    rig.link->ReplyTo(WithSum({0xAA, 'X', 1, 2, 0x00}), WithSum({0xAA, 'A', 1}), 20);
    EXPECT_EQ(rig.engine->SwitchTarget(1, 2, 0x00), ErrNone);
    EXPECT_EQ(rig.link->Writes().size(), 5u);
}

TEST(EchoingLine, AnotherPortForgetsTheEcho)
{
    CEngineRig rig(LinkTcp);
    EchoEveryWrite(*rig.link, 4);
    rig.link->SetLabel("127.0.0.2:23");
    ASSERT_EQ(rig.engine->Open(TcpAddress("127.0.0.2", 23)), 1);
    EXPECT_EQ(rig.engine->SendRebootUpdate(), ErrTimeout);
    ASSERT_TRUE(rig.engine->LineEchoes());
    rig.link->SetLabel("127.0.0.2:5000");
    ASSERT_EQ(rig.engine->Open(TcpAddress("127.0.0.2", 5000)), 1);
    EXPECT_FALSE(rig.engine->LineEchoes());
    rig.link->ReplyTo(ConnectFrame, ConnectFrame, 20);
    EXPECT_EQ(rig.engine->ConnectTarget(1, 3), 1);
}

}  // namespace
