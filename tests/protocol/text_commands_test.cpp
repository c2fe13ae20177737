// The reboot and version text commands and the version answer grammar.
#include <gtest/gtest.h>

#include <cstring>

#include "report/error_codes.h"
#include "support/engine_rig.h"

namespace {

// Scripts a simulated link, sends the engine's text commands over it, and checks the return code,
// the bytes kept, the number of writes, the simulated time and what the owner was told. Each test
// sets up the replies first, because the engine call runs through all its resends before it
// returns. The later tests feed lines to WaitForLine and then to ParseVersionAnswer, which reads
// the buffer that the wait left behind and fills the version table.
TEST(TextCommands, RebootUpdateAcceptsAnRbstartLine)
{
    CEngineRig rig(LinkSerial);
    rig.link->ReplyTo(TextBytes("RBUPDATE\r"), TextBytes("xx\rRBSTART OK\r"), 30);
    EXPECT_EQ(rig.engine->SendRebootUpdate(), 0);
    // The "xx\r" in front of the answer is dropped: the buffer holds 10 characters and the CR. The
    // assertion stops the test before the comparison could read past a shorter answer.
    ASSERT_EQ(rig.engine->ReceivedCount(), 11u);
    EXPECT_EQ(std::memcmp(rig.engine->ReceiveBuffer(), "RBSTART OK\r", 11), 0);
    EXPECT_EQ(rig.link->Writes().size(), 1u);
}

struct TextCommandCase {
    const char* name;
    // A pointer to member lets one test body run every command in the list.
    int (CTargetProtocol::*command)();
    const char* sent;
};

class SilentProduct : public ::testing::TestWithParam<TextCommandCase> {};

TEST_P(SilentProduct, FourSendsInAboutFourSecondsThenTimeOutUnreported)
{
    const TextCommandCase& c = GetParam();
    for (LinkKind v : {LinkSerial, LinkTcp}) {
        // A new rig for each link starts clock and write log afresh, which the exact 4.0 s and the
        // four writes rely on.
        CEngineRig rig(v);
        // The inner parentheses are required, since a call binds tighter than .* does.
        EXPECT_EQ(((*rig.engine).*c.command)(), ErrTimeout) << c.name;
        EXPECT_DOUBLE_EQ(rig.Seconds(), 4.0);
        const auto writes = rig.link->Writes();
        ASSERT_EQ(writes.size(), 4u);
        for (const auto& w : writes) EXPECT_EQ(w.bytes, TextBytes(c.sent));
        EXPECT_TRUE(rig.owner.errors.empty());
        EXPECT_EQ(rig.link->CountOf(LinkEvent::Purge), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, SilentProduct,
                         ::testing::Values(TextCommandCase{"update", &CTargetProtocol::SendRebootUpdate, "RBUPDATE\r"},
                                           TextCommandCase{"versions", &CTargetProtocol::SendVersionInquiry, "VI?\r"},
                                           TextCommandCase{"normal", &CTargetProtocol::SendRebootNormal, "RBNORM\r"},
                                           TextCommandCase{"init", &CTargetProtocol::SendRebootInit, "RBINIT\r"}));

TEST(TextCommands, ADoubledFirstLetterIsNotRecognised)
{
    CEngineRig rig(LinkTcp);
    // The second R breaks the match begun by the first and is not itself tried as a new start, so
    // "RRBSTART" never matches. Other bytes in front, such as "xx\r", do no harm.
    rig.link->ReplyTo(TextBytes("RBNORM\r"), TextBytes("RRBSTART\r"), 0, 1);
    EXPECT_EQ(rig.engine->SendRebootNormal(), ErrTimeout);
    EXPECT_NEAR(rig.Seconds(), 4.0, 0.001);
}

TEST(TextCommands, AWrongAnswerOnTheLastAttemptIsErrRetry)
{
    CEngineRig rig(LinkSerial);
    // Three sends get nothing. The fourth gets one byte that cannot begin the answer before the
    // link closes, and that turns ErrTimeout into ErrRetry.
    rig.link->ArriveAfterWrite(4, {0x00});
    rig.link->PeerCloseAfterWrite(4, 1);
    EXPECT_EQ(rig.engine->SendRebootInit(), ErrRetry);
}

TEST(TextCommands, VersionInquiryPumpsBetweenResendsAndReportsOnlyErrComm)
{
    CEngineRig rig(LinkSerial);
    // The answer comes only after the third send, so there are two gaps between sends and the
    // owner is pumped twice.
    rig.link->ArriveAfterWrite(3, TextBytes("VI\r"), 200);
    EXPECT_EQ(rig.engine->InquireVersions(), 1);
    EXPECT_EQ(rig.owner.pumps.size(), 2u);
    EXPECT_TRUE(rig.owner.errors.empty());

    CEngineRig broken(LinkTcp);
    broken.link->FailWritesFrom(1);
    EXPECT_EQ(broken.engine->SendVersionInquiry(), ErrComm);
    // A failed write ends the command at once, with no resend. Unlike a timeout it is reported,
    // under target 0.
    EXPECT_EQ(broken.link->Writes().size(), 1u);
    ASSERT_EQ(broken.owner.errors.size(), 1u);
    EXPECT_EQ(broken.owner.errors[0].targetId, 0);
    EXPECT_EQ(broken.owner.errors[0].errorCode, ErrComm);
    EXPECT_EQ(broken.owner.errors[0].step, StepSwitchTarget);

    CEngineRig reboot(LinkTcp);
    reboot.link->FailWritesFrom(1);
    // The same write failure makes this call return 0 and leaves no report with the owner.
    EXPECT_EQ(reboot.engine->RebootToUpdateMode(), 0);
    EXPECT_TRUE(reboot.owner.errors.empty());
}

TEST(TextCommands, AVersionLineThatLostAByteIsAskedForAgain)
{
    // The long record lost one character: the line still ends, but does not parse.
    const std::string whole = "VI01:0123;0C:BOOTLOADER-1.0.00000,APPLICATION-2.5.0000;\r";
    std::string broken = whole;
    // Index 30 is one of the zeros in the 20-character primary text, so that text shrinks to 19
    // and its comma comes one place early.
    broken.erase(30, 1);
    for (LinkKind v : {LinkSerial, LinkTcp}) {
        CEngineRig rig(v);
        rig.link->ArriveAfterWrite(1, TextBytes(broken), 20);
        rig.link->ArriveAfterWrite(2, TextBytes(whole), 20);
        EXPECT_EQ(rig.engine->InquireVersions(), 1);
        // The second write shows that a complete line which does not parse counts as a reason to
        // ask again.
        EXPECT_EQ(rig.link->Writes().size(), 2u);
        EXPECT_EQ(rig.engine->ParseVersionAnswer(), 1);
        // IDs are hexadecimal and the table counts from zero: 0C is ID 12, at index 11.
        EXPECT_STREQ(rig.engine->Versions().secondary[11], "APPLICATION-2.5.0000");
        EXPECT_TRUE(rig.owner.errors.empty());
    }
}

TEST(TextCommands, AVersionLineThatNeverParsesIsStillAnAnswer)
{
    // Four answers that do not parse: the product did answer, and the parse
    // of its last line fails, as it would have after the first.
    CEngineRig rig(LinkSerial);
    // Hexadecimal 15 is ID 21, one past the highest ID of 20, so the line ends properly but is
    // refused by the parse.
    rig.link->ReplyTo(TextBytes("VI?\r"), TextBytes("VI15:0123;\r"), 20);
    EXPECT_EQ(rig.engine->SendVersionInquiry(), 0);
    EXPECT_EQ(rig.link->Writes().size(), 4u);
    EXPECT_EQ(rig.engine->ParseVersionAnswer(), 0);
    EXPECT_TRUE(rig.owner.errors.empty());
}

TEST(WaitForLine, UnusableStartsAndOverlongLines)
{
    CEngineRig rig(LinkSerial);
    // An empty start could never be told apart from other input, so it is refused like one that is
    // too long.
    EXPECT_EQ(rig.engine->WaitForLine("", 1), TextOverflow);
    const std::string tooLong(1035, 'A');
    EXPECT_EQ(rig.engine->WaitForLine(tooLong.c_str(), 1), TextOverflow);

    rig.link->ArriveAt(0, TextBytes("VI"));
    // With "VI" this makes 1102 bytes and no CR. The wait stops when the buffer is full and leaves
    // the rest unread on the link.
    rig.link->ArriveAt(0, Bytes(1100, 'x'));
    EXPECT_EQ(rig.engine->WaitForLine("VI", 1), TextOverflow);
    EXPECT_EQ(rig.engine->ReceivedCount(), MaxFrameLength);
    EXPECT_EQ(rig.link->UnreadBytes(), 1102u - MaxFrameLength);
}

TEST(WaitForLine, ReadFailureIsErrComm)
{
    CEngineRig rig(LinkTcp);
    rig.link->ArriveAt(0, TextBytes("RBST"));
    rig.link->PeerCloseAt(0);
    // Half of the start has matched when the link closes. That is a link failure, not a timeout.
    EXPECT_EQ(rig.engine->WaitForLine("RBSTART", 1), ErrComm);
}

struct VersionCase {
    const char* line;
    int result;
    // IDs not listed here are expected to be empty in both columns.
    std::vector<std::pair<int, std::pair<std::string, std::string>>> expected;  // ID, primary, secondary
};

class VersionAnswer : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionAnswer, Parse)
{
    const VersionCase& c = GetParam();
    CEngineRig rig(LinkSerial);
    // Stale bytes from an earlier answer must not leak into this one.
    rig.link->ArriveAt(0, TextBytes("VI05:9999;\r"));
    ASSERT_EQ(rig.engine->WaitForLine("VI", 1), 0);
    // This puts "9999" at ID 5, so a table that is not cleared before the next parse shows up in
    // the loop below.
    ASSERT_EQ(rig.engine->ParseVersionAnswer(), 1);
    // The clock may have moved during the first wait, so the second line arrives at the present
    // time.
    rig.link->ArriveAt(rig.clock.NowMicros(), TextBytes(c.line));
    ASSERT_EQ(rig.engine->WaitForLine("VI", 1), 0) << c.line;
    EXPECT_EQ(rig.engine->ParseVersionAnswer(), c.result) << c.line;
    const VersionTable& t = rig.engine->Versions();
    for (int id = 1; id <= 20; ++id) {
        std::string primary, secondary;
        for (const auto& e : c.expected)
            if (e.first == id) {
                primary = e.second.first;
                secondary = e.second.second;
            }
        EXPECT_EQ(std::string(t.primary[id - 1]), primary) << c.line << " ID " << id;
        EXPECT_EQ(std::string(t.secondary[id - 1]), secondary) << c.line << " ID " << id;
    }
}

// A text has 4 characters and stands alone, or 20 and needs a comma and a second text of 20. A
// record cut short by the CR, such as "01:012", is skipped and the result is still 1. A wrong ID
// or separator gives 0. In the line that ends in a comma the primary text was already stored, so
// it stays while the secondary is empty.
INSTANTIATE_TEST_SUITE_P(
    Lines, VersionAnswer,
    ::testing::Values(
        VersionCase{"VI01:0123;0A:0456;\r", 1, {{1, {"0123", ""}}, {10, {"0456", ""}}}},
        VersionCase{"VI14:ABCDEFGHIJKLMNOPQRST,abcdefghijklmnopqrst;\r", 1,
                    {{20, {"ABCDEFGHIJKLMNOPQRST", "abcdefghijklmnopqrst"}}}},
        VersionCase{"VI01:0123;14:AAAAAAAAAAAAAAAAAAAA,BBBBBBBBBBBBBBBBBBBB;02:7777;\r", 1,
                    {{1, {"0123", ""}}, {20, {"AAAAAAAAAAAAAAAAAAAA", "BBBBBBBBBBBBBBBBBBBB"}}, {2, {"7777", ""}}}},
        VersionCase{"VI01:0123;15:0456;\r", 0, {{1, {"0123", ""}}}},
        VersionCase{"VI00:0456;\r", 0, {}},
        VersionCase{"VI01-0123;\r", 0, {}},
        VersionCase{"VI01:AAAAAAAAAAAAAAAAAAAA;BBBBBBBBBBBBBBBBBBBB;\r", 0, {}},
        // The first format error ends the parse; what came before it stays.
        VersionCase{"VI01:AAAAAAAAAAAAAAAAAAAA,BBBBBBBBBBBBBBBBBBBB,\r", 0, {{1, {"AAAAAAAAAAAAAAAAAAAA", ""}}}},
        VersionCase{"VI\r", 1, {}},
        VersionCase{"VI01:012\r", 1, {}},
        VersionCase{"VI01:0123;01:012\r", 1, {{1, {"0123", ""}}}}));

TEST(VersionAnswer, ABufferWithoutAVersionLineIsRefused)
{
    CEngineRig rig(LinkSerial);
    EXPECT_EQ(rig.engine->ParseVersionAnswer(), 0);
    rig.link->ArriveAt(0, WithSum({0xAA, 'A', 1}));
    // An accepted frame fills the buffer too, but not with a version line, so the parse still
    // refuses it.
    EXPECT_EQ(rig.engine->ReceiveFrame(1, 1), RxAck);
    EXPECT_EQ(rig.engine->ParseVersionAnswer(), 0);
}

}  // namespace
