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
        ParseCase{"AckOfAnotherBlock", {{0, 4, 0, 6}}, 7, ReplyOtherBlock},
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
    // Datagrams without a reply 2 s apart keep the wait alive; the ACK comes last.
    socket->Deliver({0x7F}, 2000);
    socket->Deliver({0x7F}, 4000);
    socket->Deliver({0x7F}, 6000);
    socket->Deliver(Ack(1), 8000);
    EXPECT_EQ(ReplyAck, session->AwaitReply(1));
    EXPECT_EQ(8000000u, clock.NowMicros());
}

TEST_F(TftpSessionTest, SilenceTimesOutAfterThreeSeconds)
{
    socket->Deliver(Ack(1), 3100);   // too late
    EXPECT_EQ(ReplyTimeout, session->AwaitReply(1));
    EXPECT_EQ(3000000u, clock.NowMicros());
}

TEST_F(TftpSessionTest, ReplyFromStrangerPortOrOtherAddress)
{
    socket->Deliver(Ack(0), 10);   // fixes the transfer ID
    ASSERT_EQ(ReplyAck, session->AwaitReply(0));
    socket->Deliver(Ack(1), 10, Source::ModuleOtherPort);
    EXPECT_EQ(ReplyStrangerPort, session->AwaitReply(1));
    socket->Deliver(Ack(1), 10, Source::OtherAddress);
    EXPECT_EQ(ReplyReceiveFailed, session->AwaitReply(1));
    socket->Deliver(Ack(1), 10);
    EXPECT_EQ(ReplyAck, session->AwaitReply(1));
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
