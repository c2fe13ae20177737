// Receiving answer frames: resynchronisation, letters, IDs, checksums, limits
// and the quiet-gap time-out.
#include <gtest/gtest.h>

#include "support/engine_rig.h"

namespace {

// Builds a 10-byte header with big-endian length and address, then the data, then the sum byte.
// The length field and the real number of data bytes are separate arguments, so a test can
// announce one size and deliver another. The whole frame is 11 bytes longer than its data.
Bytes DataFrame(uint8_t letter, uint8_t target, uint8_t phase, uint32_t lengthField, uint32_t address,
                uint32_t dataBytes, uint8_t fill = 0x5A)
{
    Bytes f = {0xAA, letter, target, phase, uint8_t(lengthField >> 8), uint8_t(lengthField),
               uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
    f.insert(f.end(), dataBytes, fill);
    return WithSum(f);
}

// One row of the table: the bytes on the link, the target the engine expects, the result, and how
// many bytes must still be unread. The last value shows where the receiver believed the frame
// ended.
struct ReceiveCase {
    const char* name;
    Bytes arriving;
    uint8_t target;
    FrameResult expected;
    size_t leftInLink;
};

class FrameReceive : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(FrameReceive, ResultAndBytesConsumed)
{
    const ReceiveCase& c = GetParam();
    // Both link kinds must give the same result and consume the same bytes, although the serial
    // one reads by count and the network one byte by byte.
    for (LinkKind v : {LinkSerial, LinkTcp}) {
        CEngineRig rig(v);
        rig.link->ArriveAt(0, c.arriving);
        EXPECT_EQ(rig.engine->ReceiveFrame(c.target, 1), c.expected) << c.name << " variant " << v;
        EXPECT_EQ(rig.link->UnreadBytes(), c.leftInLink) << c.name << " variant " << v;
    }
}

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes WrongSum(Bytes frame)
{
    // Adding one to the last byte makes the sum differ for each possible value; the cast wraps
    // 0xFF to 0.
    frame.back() = uint8_t(frame.back() + 1);
    return frame;
}

// The sum is the low byte of everything before it: 0xAA + 0x41 + 0x05 = 0xF0. It is judged before
// the target, so an answer from target 6 is RxBadFrame with its own sum 0xF1 but RxChecksum with
// 0xF0. Sizes follow from 10 + data + 1: 256 data bytes make 267, 1024 make 1035. The row with 257
// data bytes sends 268 and leaves one; the one with 1030 sends 1041 and leaves 6.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameReceive,
    ::testing::Values(
        ReceiveCase{"garbage skipped", {0x12, 0x34, 0xAA, 0x41, 0x05, 0xF0}, 5, RxAck, 0},
        ReceiveCase{"bad sum", {0x12, 0x34, 0xAA, 0x41, 0x05, 0xF1}, 5, RxChecksum, 0},
        ReceiveCase{"other target", {0xAA, 0x41, 0x06, 0xF1}, 5, RxBadFrame, 0},
        ReceiveCase{"other target, sum of ours", {0xAA, 0x41, 0x06, 0xF0}, 5, RxChecksum, 0},
        ReceiveCase{"unknown letter takes four bytes", Cat(WithSum({0xAA, 'Z', 5}), {0x99}), 5, RxBadFrame, 1},
        ReceiveCase{"nak", WithSum({0xAA, 'N', 1}), 1, RxNak, 0},
        ReceiveCase{"connect", WithSum({0xAA, 'C', 1}), 1, RxConnect, 0},
        ReceiveCase{"error", WithSum({0xAA, 'E', 1, 0xE8}), 1, RxError, 0},
        ReceiveCase{"info letter not in this table", WithSum({0xAA, 'I', 1}), 1, RxBadFrame, 0},
        ReceiveCase{"bytes after a frame stay", Cat(WithSum({0xAA, 'A', 1}), {0xAA, 0x41}), 1, RxAck, 2},
        ReceiveCase{"data frame of 256 to a small target", DataFrame('D', 3, 0, 0x100, 0, 256), 3, RxData, 0},
        ReceiveCase{"data frame over the small limit is cut", DataFrame('D', 3, 0, 0x101, 0, 257), 3, RxData, 1},
        ReceiveCase{"program frame of 1024", DataFrame('P', 1, 3, 0x400, 0x400, 1024), 1, RxProgram, 0},
        ReceiveCase{"program frame over 1035 is cut", DataFrame('P', 1, 3, 0x500, 0, 1030), 1, RxProgram,
                    1041 - 1035},
        ReceiveCase{"bad data sum", WrongSum(DataFrame('D', 1, 0, 2, 0, 2)), 1, RxChecksum, 0}),
    [](const ::testing::TestParamInfo<ReceiveCase>& param) {
        std::string n = param.param.name;
        // GoogleTest accepts only letters, digits and underscores in parameter names, so spaces
        // and commas are replaced. Two names that differ just in punctuation would collide. The
        // cast matters because isalnum is undefined for negative char values.
        for (char& ch : n)
            if (!isalnum(uint8_t(ch))) ch = '_';
        return n;
    });

TEST(FrameReceiveTimes, ZeroSecondsIsAnImmediateTimeOut)
{
    CEngineRig rig(LinkSerial);
    rig.link->ArriveAt(5000, WithSum({0xAA, 'A', 1}));
    // Zero seconds means the wait is over before the clock moves, so the ack due at 5 ms is not
    // seen.
    EXPECT_EQ(rig.engine->ReceiveFrame(1, 0), RxTimeout);
    EXPECT_EQ(rig.clock.NowMicros(), 0u);
}

TEST(FrameReceiveTimes, LongTimeOutsAreCappedAtFortySeconds)
{
    for (LinkKind v : {LinkSerial, LinkTcp}) {
        CEngineRig rig(v);
        EXPECT_EQ(rig.engine->ReceiveFrame(1, 41), RxTimeout);
        EXPECT_DOUBLE_EQ(rig.Seconds(), 40.0);
        // A second rig brings its own clock at zero; reusing the first would add its 40 seconds to
        // this measurement.
        CEngineRig rig3(v);
        EXPECT_EQ(rig3.engine->ReceiveFrame(1, 3), RxTimeout);
        EXPECT_DOUBLE_EQ(rig3.Seconds(), 3.0);
    }
}

TEST(FrameReceiveTimes, EveryByteStartsANewQuietGap)
{
    for (LinkKind v : {LinkSerial, LinkTcp}) {
        CEngineRig rig(v);
        // The noise byte at 0.9 s is no frame start, yet it restarts the 5 s gap, so the time-out
        // comes at 5.9 s instead of 5.0.
        rig.link->ArriveAt(900000u, {0x55});
        EXPECT_EQ(rig.engine->ReceiveFrame(1, 5), RxTimeout);
        EXPECT_DOUBLE_EQ(rig.Seconds(), 0.9 + 5.0);
    }
}

TEST(FrameReceiveTimes, AByteEndsTheTickAtOnce)
{
    CEngineRig rig(LinkTcp);
    // 12345 us lies between two 10 ms ticks. Finishing at exactly that time shows that arrival
    // wakes the wait, where a plain sleep would have ended at 20000 us.
    rig.link->ArriveAt(12345, WithSum({0xAA, 'A', 1}));
    EXPECT_EQ(rig.engine->ReceiveFrame(1, 1), RxAck);
    EXPECT_EQ(rig.clock.NowMicros(), 12345u);
}

TEST(FrameReceiveTimes, ATruncatedFrameTimesOutAfterTheGap)
{
    CEngineRig rig(LinkSerial);
    // The start byte and letter arrive at time zero and nothing follows, so the full two-second
    // gap passes after them.
    rig.link->ArriveAt(0, {0xAA, 'A'});
    EXPECT_EQ(rig.engine->ReceiveFrame(1, 2), RxTimeout);
    EXPECT_DOUBLE_EQ(rig.Seconds(), 2.0);
}

TEST(FrameReceiveLink, SerialTakesABurstPerCountNetworkAsksBeforeEveryByte)
{
    const Bytes frame = WithSum({0xAA, 'E', 1, 0xE3});
    CEngineRig serial(LinkSerial);
    serial.link->ArriveAt(0, frame);
    EXPECT_EQ(serial.engine->ReceiveFrame(1, 1), RxError);
    // One query reports five waiting bytes and the engine reads them all on that answer. The
    // network link can only say that something is readable, so reading more than one byte per
    // query there could run past what has arrived.
    EXPECT_EQ(serial.link->WaitingQueries(), 1);

    CEngineRig network(LinkTcp);
    network.link->ArriveAt(0, frame);
    EXPECT_EQ(network.engine->ReceiveFrame(1, 1), RxError);
    EXPECT_EQ(network.link->WaitingQueries(), int(frame.size()));
}

TEST(FrameReceiveLink, PeerCloseMidFrameIsAReadFailure)
{
    for (LinkKind v : {LinkSerial, LinkTcp}) {
        CEngineRig rig(v);
        rig.link->ArriveAt(0, {0xAA, 'P', 1, 0, 4});
        // The close comes 100 us later, in the middle of the frame. It makes the link readable and
        // the read then fails, so the engine returns at once instead of sitting out the 5 s gap.
        rig.link->PeerCloseAt(100);
        EXPECT_EQ(rig.engine->ReceiveFrame(1, 5), RxReadFailed);
        EXPECT_LT(rig.Seconds(), 0.01);
    }
}

// An info frame carries no length field; the caller's slot count fixes its size at 12 + 6 bytes
// per slot. Three slots give 30 bytes, here 29 plus the sum, and the extra 0x77 must stay in the
// link.
TEST(InfoFrame, LengthFollowsFromTheSlotCount)
{
    CEngineRig rig(LinkSerial);
    Bytes info = {0xAA, 'I', 1};
    info.resize(29, 0x01);
    rig.link->ArriveAt(0, WithSum(info));
    rig.link->ArriveAt(0, {0x77});
    EXPECT_EQ(rig.engine->ReceiveInfoFrame(1, 3, 1), RxInfo);
    EXPECT_EQ(rig.engine->ReceivedCount(), 30u);
    EXPECT_EQ(rig.link->UnreadBytes(), 1u);
}

// An ack is a well-formed frame but not an answer to an info request. It is taken as a whole, four
// bytes, so the following 0x77 is still there for the next receive.
TEST(InfoFrame, AckIsABadFrameAfterFourBytes)
{
    CEngineRig rig(LinkTcp);
    rig.link->ArriveAt(0, WithSum({0xAA, 'A', 1}));
    rig.link->ArriveAt(0, {0x77});
    EXPECT_EQ(rig.engine->ReceiveInfoFrame(1, 3, 1), RxBadFrame);
    EXPECT_EQ(rig.link->UnreadBytes(), 1u);
}

TEST(InfoFrame, SlotCountAboveTheLimitStopsAtTheLimit)
{
    CEngineRig rig(LinkSerial);
    Bytes info = {0xAA, 'I', 4};
    info.resize(400, 0);
    rig.link->ArriveAt(0, info);
    // 100 slots ask for more than the 400 bytes provided, but reading stops at the small frame
    // limit, which leaves 133 bytes in the link.
    EXPECT_EQ(rig.engine->ReceiveInfoFrame(4, 100, 1), RxInfo);  // 1212 bytes expected, 267 at most
    EXPECT_EQ(rig.engine->ReceivedCount(), SmallFrameLength);
}

TEST(LastTargetError, CodeOfAnErrorFrameOnly)
{
    CEngineRig rig(LinkSerial);
    rig.link->ArriveAt(0, WithSum({0xAA, 'E', 1, 0xE8}));
    rig.link->ArriveAt(0, WithSum({0xAA, 'A', 1}));
    EXPECT_EQ(rig.engine->ReceiveFrame(1, 1), RxError);
    EXPECT_EQ(rig.engine->LastTargetError(), 0xE8);
    // The code is tied to the last frame received: the ack replaces the error frame, and the
    // getter falls back to 0. A caller must read it before receiving again.
    EXPECT_EQ(rig.engine->ReceiveFrame(1, 1), RxAck);
    EXPECT_EQ(rig.engine->LastTargetError(), 0);
}

TEST(AckNak, FourByteFrames)
{
    CEngineRig rig(LinkTcp);
    EXPECT_EQ(rig.engine->SendAck(5), 1);
    EXPECT_EQ(rig.engine->SendNak(5), 1);
    // Write numbers count from the link's first write, so 3 is the next one here. A failed write
    // is still logged, which is why three writes are expected below.
    rig.link->FailWrite(3);
    EXPECT_EQ(rig.engine->SendAck(5), 0);
    const auto writes = rig.link->Writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].bytes, Bytes({0xAA, 0x41, 0x05, 0xF0}));
    EXPECT_EQ(writes[1].bytes, Bytes({0xAA, 0x4E, 0x05, 0xFD}));
}

TEST(FrameSum, SumOfUnsignedBytes)
{
    const uint8_t bytes[] = {0xFF, 0xFF, 0x02};
    // The sum is returned wider than a byte: 0xFF + 0xFF + 0x02 = 0x200. Bytes read as signed
    // would give -1 - 1 + 2 = 0. Zero and negative counts also give 0.
    EXPECT_EQ(CTargetProtocol::FrameSum(bytes, 3), 0x200u);
    EXPECT_EQ(CTargetProtocol::FrameSum(bytes, 0), 0u);
    EXPECT_EQ(CTargetProtocol::FrameSum(bytes, -1), 0u);
}

}  // namespace
