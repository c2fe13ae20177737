// The reply parser, alone and across the datagrams of one wait.
#include "report/error_codes.h"
#include "tftp_fixture.h"
#include "update/tftp_reply_parser.h"

using namespace fake_tftp;

namespace {

struct ParseCase {
    const char* name;
    std::vector<std::vector<uint8_t>> datagrams;
    uint16_t expectedBlock;
    int result;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }


class ReplyAcrossDatagrams : public TftpSessionTest, public ::testing::WithParamInterface<ParseCase> {};

}  // namespace

TEST_P(ReplyAcrossDatagrams, AwaitReplyParsesAsOneStream)
{
    const ParseCase& c = GetParam();
    uint32_t delay = 100;
    for (const auto& d : c.datagrams) {
        socket->Deliver(d, delay);
        delay += 100;
    }
    EXPECT_EQ(c.result, session->AwaitReply(c.expectedBlock));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyAcrossDatagrams,
    ::testing::Values(
        ParseCase{"Ack", {{0, 4, 0, 7}}, 7, ReplyAck},
        // An ACK already had (a duplicate, or a late one) is no answer: the wait goes on.
        ParseCase{"OldAckIsNoReply", {{0, 4, 0, 6}}, 7, ReplyTimeout},
        ParseCase{"OldAckThenAck", {{0, 4, 0, 6}, {0, 4, 0, 7}}, 7, ReplyAck},
        ParseCase{"OldAckEndsItsDatagram", {{0, 4, 0, 6, 0, 4, 0, 7}}, 7, ReplyTimeout},
        ParseCase{"AckOfABlockNotSent", {{0, 4, 0, 8}}, 7, ReplyOtherBlock},
        ParseCase{"AckHighByteCounts", {{0, 4, 1, 7}}, 7, ReplyOtherBlock},
        ParseCase{"AckInThreeDatagrams", {{0}, {4, 0}, {7}}, 7, ReplyAck},
        ParseCase{"AckAfterLeadingBytes", {{9, 9, 0, 4, 0, 7}}, 7, ReplyAck},
        ParseCase{"GarbageDatagramThenAck", {{0, 3, 0, 1, 'x'}, {0, 4, 0, 7}}, 7, ReplyAck},
        ParseCase{"ZeroAsOpcodeRestarts", {{0, 0, 4, 0, 7}}, 7, ReplyTimeout},
        ParseCase{"Error", {{0, 5, 0, 1, 'N', 'o', 0}}, 7, ReplyError},
        ParseCase{"ErrorSplit", {{0, 5}, {0, 1, 'N'}, {'o', 0}}, 7, ReplyError},
        ParseCase{"RestOfDatagramIgnored", {{0, 4, 0, 7, 0, 5, 0, 1, 0}}, 7, ReplyAck},
        // A TFTP packet is one datagram: an ERROR text cut off without its
        // zero byte still ends the wait as an ERROR.
        ParseCase{"ErrorTextWithoutZero", {{0, 5, 0, 1, 'N', 'o'}}, 7, ReplyError},
        ParseCase{"ErrorWithoutText", {{0, 5, 0, 1}}, 7, ReplyError},
        ParseCase{"DataIsNoReply", {{0, 3, 0, 7, 1, 2}}, 7, ReplyTimeout}),
    [](const ::testing::TestParamInfo<ParseCase>& p) { return std::string(p.param.name); });

TEST_F(TftpSessionTest, EachDatagramRestartsTheThreeSecondCountdown)
{
    // Datagrams without a reply keep the wait alive past 3 s; the ACK comes last.
    socket->Deliver({0x7F}, 1000);
    socket->Deliver({0x7F}, 2000);
    socket->Deliver({0x7F}, 3000);
    socket->Deliver(Ack(1), 3900);
    EXPECT_EQ(ReplyAck, session->AwaitReply(1));
    EXPECT_EQ(3900000u, clock.NowMicros());
}

TEST_F(TftpSessionTest, DatagramsWithoutAReplyCannotHoldTheWait)
{
    // A DATA opcode alone from the transfer port every second, never an ACK.
    for (uint32_t s = 1; s <= 200; ++s) socket->Deliver({0x00, 0x03}, s * 1000);
    EXPECT_EQ(ReplyTimeout, session->AwaitReply(1));
    EXPECT_GE(clock.NowMicros(), 4000000u);
    EXPECT_LE(clock.NowMicros(), 4100000u);
}

TEST_F(TftpSessionTest, SilenceTimesOutAfterThreeSeconds)
{
    socket->Deliver(Ack(1), 3100);   // too late
    EXPECT_EQ(ReplyTimeout, session->AwaitReply(1));
    EXPECT_EQ(3000000u, clock.NowMicros());
    // The window was looked at after every quiet 10 ms poll: a Stop is seen at once.
    EXPECT_EQ(owner.looks, 300);
}

TEST_F(TftpSessionTest, ForeignDatagramsDoNotEndTheWait)
{
    socket->Deliver(Ack(0), 10);   // fixes the transfer ID
    ASSERT_EQ(ReplyAck, session->AwaitReply(0));
    socket->Deliver(Ack(1), 10, Source::ModuleOtherPort);
    socket->Deliver(Ack(1), 20, Source::OtherAddress);
    socket->Deliver(Ack(1), 30);
    EXPECT_EQ(ReplyAck, session->AwaitReply(1));
    EXPECT_EQ(30000u + 10000u, clock.NowMicros());
    // Only the other port of the module is told it is not the transfer.
    ASSERT_EQ(1u, socket->sent.size());
    EXPECT_EQ(ErrorPacket(5, "Unknown transfer ID."), socket->sent[0].bytes);
    EXPECT_EQ(StrangerPort, socket->sent[0].port);

    socket->Deliver({}, 10, Source::ReceiveFailure);
    EXPECT_EQ(ReplyReceiveFailed, session->AwaitReply(2));
}

TEST_F(TftpSessionTest, StopEndsTheWaitAtOnce)
{
    for (uint32_t s = 1; s <= 200; ++s) socket->Deliver({0x00, 0x03}, s * 1000);
    owner.stop = [this] { return clock.NowMicros() >= 2500000u; };
    EXPECT_EQ(ReplyStopped, session->AwaitReply(1));
    EXPECT_LE(clock.NowMicros(), 2510000u);
}

TEST(TftpReplyParser, PositionCarriesUntilStart)
{
    CTftpReplyParser parser;
    parser.Start(2);
    EXPECT_EQ(0, parser.Feed(0));
    EXPECT_EQ(0, parser.Feed(4));
    EXPECT_EQ(0, parser.EndOfDatagram());   // an ACK half is kept
    EXPECT_EQ(0, parser.Feed(0));
    EXPECT_EQ(ReplyAck, parser.Feed(2));

    parser.Start(2);
    EXPECT_EQ(0, parser.Feed(0));
    parser.Start(2);                          // a new wait forgets it
    EXPECT_EQ(0, parser.Feed(4));
    EXPECT_EQ(0, parser.Feed(0));
    EXPECT_EQ(0, parser.Feed(4));
    EXPECT_EQ(0, parser.Feed(0));
    EXPECT_EQ(ReplyAck, parser.Feed(2));
}

TEST(TftpReplyParser, LongErrorTextStaysWithinTheReplyBuffer)
{
    CTftpReplyParser parser;
    parser.Start(1);
    EXPECT_EQ(0, parser.Feed(0));
    EXPECT_EQ(0, parser.Feed(5));
    EXPECT_EQ(0, parser.Feed(0));
    EXPECT_EQ(0, parser.Feed(3));
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(0, parser.Feed('x'));
    EXPECT_EQ(ReplyError, parser.Feed(0));
    EXPECT_EQ(3, parser.Reply()[3]);
}

TEST(TftpErrorTexts, ByCode)
{
    EXPECT_STREQ("File not found.", TftpErrorText(1));
    EXPECT_STREQ("Access violation.", TftpErrorText(2));
    EXPECT_STREQ("Disk full or allocation exceeded.", TftpErrorText(3));
    EXPECT_STREQ("Illegal TFTP operation.", TftpErrorText(4));
    EXPECT_STREQ("Unknown transfer ID.", TftpErrorText(5));
    EXPECT_STREQ("File already exists.", TftpErrorText(6));
    EXPECT_STREQ("No such user.", TftpErrorText(7));
    EXPECT_STREQ("Not defined Error.", TftpErrorText(0));
    EXPECT_STREQ("Not defined Error.", TftpErrorText(8));
}
