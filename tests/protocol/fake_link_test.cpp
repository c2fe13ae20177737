// The scripted link that the engine tests stand on.
#include <gtest/gtest.h>

#include "support/fake_link.h"

// Drives the scripted link against a virtual clock that moves only when a wait or SetMicros moves
// it, so arrival times can be checked to the microsecond. Scheduled bytes, replies to writes, a
// peer close and failed writes share one time line. A serial link reports how many bytes wait,
// while a TCP-like one reports just readable or not.
TEST(FakeLink, WaitReadableStopsAtTheNextByteOrAfterTheTick)
{
    CVirtualClock clock;
    CFakeLink link(clock, FakeSerial);
    link.ArriveAt(25000, {0x11, 0x22});
    link.WaitReadable(10);
    EXPECT_EQ(clock.NowMicros(), 10000u);
    EXPECT_EQ(link.BytesWaiting(), 0u);
    // This tick runs from 10000 to 20000 us; the next would end at 30000 but stops at 25000, when
    // the bytes arrive.
    link.WaitReadable(10);
    link.WaitReadable(10);
    EXPECT_EQ(clock.NowMicros(), 25000u);  // ended early by the byte
    EXPECT_EQ(link.BytesWaiting(), 2u);
    link.WaitReadable(10);
    EXPECT_EQ(clock.NowMicros(), 25000u);  // readable: no wait at all
    uint8_t b = 0;
    ASSERT_EQ(link.ReadByte(&b), 1);
    EXPECT_EQ(b, 0x11);
}

TEST(FakeLink, ReplyRulesAndWriteTriggersScheduleAnswers)
{
    CVirtualClock clock;
    CFakeLink link(clock, FakeTcp);
    link.ReplyTo({1, 2}, {9}, 50, 1);
    link.ArriveAfterWrite(2, {7}, 0);
    const uint8_t w[] = {1, 2};
    // Written at 1000 us with a 50 ms reply delay, so the 9 becomes readable at 51000 us.
    clock.SetMicros(1000);
    EXPECT_EQ(link.Write(w, 2), 1);
    EXPECT_EQ(link.BytesWaiting(), 0u);
    clock.SetMicros(51000);
    EXPECT_EQ(link.BytesWaiting(), 1u);  // TCP-like: readable, not a count
    EXPECT_EQ(link.Write(w, 2), 1);      // the rule is used up; the 2nd-write trigger fires
    uint8_t b = 0;
    ASSERT_EQ(link.ReadByte(&b), 1);
    EXPECT_EQ(b, 9);
    ASSERT_EQ(link.ReadByte(&b), 1);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(link.ReadByte(&b), 0);
    ASSERT_EQ(link.Writes().size(), 2u);
    EXPECT_EQ(link.Writes()[0].micros, 1000u);
}

TEST(FakeLink, PeerCloseFailsReadsAfterTheBytesBeforeIt)
{
    CVirtualClock clock;
    CFakeLink link(clock, FakeTcp);
    link.ArriveAt(0, {5});
    link.PeerCloseAt(0);
    uint8_t b = 0;
    ASSERT_EQ(link.ReadByte(&b), 1);
    EXPECT_EQ(link.BytesWaiting(), 1u);  // the close reads as readable
    EXPECT_EQ(link.ReadByte(&b), 0);
    EXPECT_EQ(link.ReadByte(&b), 0);
}

TEST(FakeLink, PurgeDropsArrivedBytesAndKeepsLaterOnes)
{
    CVirtualClock clock;
    CFakeLink link(clock, FakeSerial);
    link.ArriveAt(0, {1, 2});
    link.ArriveAt(5000, {3});
    EXPECT_EQ(link.Purge(), 1);
    // The byte due at 5000 us had not arrived yet, so the purge leaves it scheduled.
    EXPECT_EQ(link.UnreadBytes(), 1u);
    EXPECT_EQ(link.CountOf(LinkEvent::Purge), 1);
    link.FailWrite(1);
    const uint8_t w[] = {0};
    EXPECT_EQ(link.Write(w, 1), 0);
    EXPECT_EQ(link.Write(w, 1), 1);
}
