// Every answer wait ends: a peer that keeps sending bytes without giving the
// answer stretches the quiet gap, but not past the wait's overall limit (its
// quiet-gap budget plus the time of the longest answer at 9600 bps). A real
// answer that begins just before the gap runs out still arrives whole.
#include <gtest/gtest.h>

#include <functional>

#include "report/error_codes.h"
#include "support/engine_rig.h"

namespace {

// A wait notices its limit only between ticks, so a measured time may exceed the limit by up to
// one tick of 10 ms.
constexpr double TickSeconds = 0.01;
constexpr double AllowanceSeconds = LongestAnswerMillis / 1000.0;

// One byte of the pattern every 900 ms, from 900 ms on, for five minutes.
void Trickle(CFakeLink& link, const Bytes& pattern)
{
    size_t k = 0;
    // 900 ms is just under the shortest quiet gap used here, 1 s, so each byte arrives in time to
    // restart the gap. A wait without an overall limit would go on for the whole five minutes.
    for (uint64_t t = 900000; t < 300000000; t += 900000, ++k) link.ArriveAt(t, {pattern[k % pattern.size()]});
}

// The wait is a callable returning int, so that frame, line and text waits fit one table although
// each has its own time-out value.
struct WaitCase {
    const char* name;
    LinkKind variant;
    Bytes trickle;
    std::function<int(CTargetProtocol&)> wait;
    double quietSeconds;
    int timeoutResult;
};

// GoogleTest finds this overload through the type's namespace and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class TalkingPeer : public ::testing::TestWithParam<WaitCase> {};

TEST_P(TalkingPeer, EndsAtTheOverallLimitWithItsTimeOut)
{
    const WaitCase& c = GetParam();
    CEngineRig rig(c.variant);
    Trickle(*rig.link, c.trickle);
    EXPECT_EQ(c.wait(*rig.engine), c.timeoutResult);
    // Longer than the quiet gap alone (the bytes kept it alive), never longer than the limit.
    EXPECT_GT(rig.Seconds(), c.quietSeconds + 0.9);
    EXPECT_LE(rig.Seconds(), c.quietSeconds + AllowanceSeconds + TickSeconds);
}

const Bytes Noise = {0x55};
// The length field announces 0x0400 = 1024 data bytes. At 900 ms a byte the frame would need over
// 15 minutes, so the receiver is inside a plausible frame when the limit ends the wait.
const Bytes StalledFrame = {0xAA, 'P', 1, 3, 0x04, 0x00, 0, 0, 0, 0};
const Bytes LogText = TextBytes("flash write 42%\r\n");

// Each row pairs a wait with bytes that never complete it. "RBSTAR" repeated comes within one
// letter of RBSTART again and again, because an R follows where the T is due. The row asking for
// 60 s expects 40, since the cap applies to the quiet gap before the allowance is added.
INSTANTIATE_TEST_SUITE_P(
    Waits, TalkingPeer,
    ::testing::Values(
        WaitCase{"frame_serial_noise", LinkSerial, Noise,
                 [](CTargetProtocol& e) { return int(e.ReceiveFrame(1, 1)); }, 1.0, RxTimeout},
        WaitCase{"frame_network_noise", LinkTcp, Noise,
                 [](CTargetProtocol& e) { return int(e.ReceiveFrame(1, 1)); }, 1.0, RxTimeout},
        WaitCase{"frame_trickled_without_end", LinkSerial, StalledFrame,
                 [](CTargetProtocol& e) { return int(e.ReceiveFrame(1, 5)); }, 5.0, RxTimeout},
        WaitCase{"erase_wait_capped_at_forty", LinkTcp, Noise,
                 [](CTargetProtocol& e) { return int(e.ReceiveFrame(1, 60)); }, 40.0, RxTimeout},
        WaitCase{"info_frame", LinkSerial, Noise,
                 [](CTargetProtocol& e) { return int(e.ReceiveInfoFrame(1, 3, 3)); }, 3.0, RxTimeout},
        WaitCase{"text_line", LinkSerial, TextBytes("RBSTAR"),
                 [](CTargetProtocol& e) { return e.WaitForLine("RBSTART", 1); }, 1.0, ErrTimeout},
        WaitCase{"text_line_network", LinkTcp, Noise,
                 [](CTargetProtocol& e) { return e.WaitForLine("VI", 1); }, 1.0, ErrTimeout},
        WaitCase{"module_text", LinkTcp, LogText,
                 [](CTargetProtocol& e) { return e.WaitForText("start tftp client", 10); }, 10.0, 4}),
    [](const ::testing::TestParamInfo<WaitCase>& param) { return std::string(param.param.name); });

TEST(TalkingModule, WaitForOkAfterTheTransferEndsAndIsReported)
{
    CEngineRig rig(LinkTcp);
    Trickle(*rig.link, LogText);
    // The quiet gap here is 40 s. Log text is not the awaited OK, so the wait runs into its limit
    // and is reported once, as ErrComm and not as a time-out.
    EXPECT_EQ(rig.engine->WaitUpdateOk(6), 0);
    EXPECT_GT(rig.Seconds(), 40.0);
    EXPECT_LE(rig.Seconds(), 40.0 + AllowanceSeconds + TickSeconds);
    ASSERT_EQ(rig.owner.errors.size(), 1u);
    EXPECT_EQ(rig.owner.errors[0].errorCode, ErrComm);
    EXPECT_EQ(rig.owner.errors[0].step, StepUpdate);
}

TEST(TalkingModule, RebootIntoTheBootloaderGivesUpAsATimeOut)
{
    CEngineRig rig(LinkTcp);
    Trickle(*rig.link, LogText);
    // Log lines match neither the prompt nor the answer, so each of the five waits may run to its
    // own limit. The failed start commands together still produce a single report.
    EXPECT_EQ(rig.engine->RebootToBootloader(6), ErrTimeout);
    // The wake-up and four start commands; a prompt wait of 5 s and four answer waits of 10 s, each limited.
    EXPECT_EQ(rig.link->Writes().size(), 5u);
    EXPECT_LE(rig.Seconds(), 5.0 + 4 * 10.0 + 5 * (AllowanceSeconds + TickSeconds));
    ASSERT_EQ(rig.owner.errors.size(), 1u);
    EXPECT_EQ(rig.owner.errors[0].errorCode, ErrTimeout);
}

TEST(TalkingProduct, TextCommandGivesUpAsATimeOutAfterFourSends)
{
    CEngineRig rig(LinkSerial);
    Trickle(*rig.link, Noise);
    EXPECT_EQ(rig.engine->SendRebootUpdate(), ErrTimeout);
    EXPECT_EQ(rig.link->Writes().size(), 4u);
    // The allowance is granted anew for each send, so the bound is four full limits and not one
    // for the whole command.
    EXPECT_LE(rig.Seconds(), 4 * (1.0 + AllowanceSeconds + TickSeconds));
}

TEST(TalkingProduct, BlockTransferGivesUpAsATimeOut)
{
    CEngineRig rig(LinkSerial);
    Trickle(*rig.link, Noise);
    const Bytes data(16, 0x11);
    // The end address is inclusive: 0x1000 to 0x100F is 16 bytes, the size of the data. The block
    // is sent four times, each with a 5 s gap, before the one report.
    EXPECT_EQ(rig.engine->SendDataBlocks(1, 0x1000, 0x100F, data.data(), uint32_t(data.size())), ErrTimeout);
    EXPECT_EQ(rig.link->Writes().size(), 4u);
    EXPECT_LE(rig.Seconds(), 4 * (5.0 + AllowanceSeconds + TickSeconds));
    ASSERT_EQ(rig.owner.errors.size(), 1u);
    EXPECT_EQ(rig.owner.errors[0].errorCode, ErrTimeout);
}

// 9600 bps, 10 bits a byte: one byte every 1042 us.
void AtSlowestLineSpeed(CFakeLink& link, uint64_t startMicros, const Bytes& bytes)
{
    for (size_t k = 0; k < bytes.size(); ++k) link.ArriveAt(startMicros + k * 1042u, {bytes[k]});
}

TEST(LegitimateAnswer, LargestFrameBegunAtTheEndOfTheGapArrivesWhole)
{
    Bytes frame = {0xAA, 'P', 1, PhaseLast, 0x04, 0x00, 0, 0, 0, 0};
    // The header of 10 bytes and 1024 data bytes make 1034; WithSum adds the last one to reach
    // 1035, the largest frame the buffer takes.
    frame.resize(10 + 1024, 0x5A);
    frame = WithSum(frame);
    ASSERT_EQ(frame.size(), size_t(MaxFrameLength));
    for (LinkKind v : {LinkSerial, LinkTcp}) {
        CEngineRig rig(v);
        // The first byte comes 10 ms before the 5 s gap ends and the last one 1034 * 1042 us
        // later, at about 6.07 s. The frame can arrive whole only if its bytes extend the wait and
        // the allowance covers their time on the line.
        AtSlowestLineSpeed(*rig.link, 4990000, frame);
        EXPECT_EQ(rig.engine->ReceiveFrame(1, 5), RxProgram);
        EXPECT_EQ(rig.engine->ReceivedCount(), MaxFrameLength);
    }
}

TEST(LegitimateAnswer, LongVersionLineBegunAtTheEndOfTheGapArrivesWhole)
{
    std::string line = "VI";
    for (int id = 1; id <= 20; ++id) {
        // Two hex digits, the colon and the terminating zero fill the four characters exactly.
        char head[4];
        std::snprintf(head, sizeof head, "%02X:", id);
        line += head + std::string(20, 'p') + "," + std::string(20, 's') + ";";
    }
    line += "\r";
    CEngineRig rig(LinkSerial);
    // Each of the 20 entries has 45 characters, so the line is 2 + 900 + 1 = 903 bytes and fits
    // the buffer. It starts 10 ms before the 1 s gap ends and finishes at about 1.93 s.
    AtSlowestLineSpeed(*rig.link, 990000, TextBytes(line));
    EXPECT_EQ(rig.engine->WaitForLine("VI", 1), 0);
    EXPECT_EQ(rig.engine->ParseVersionAnswer(), 1);
    // Index 19 is ID 20, the last entry on the line, so its text is there only if nothing was cut
    // off.
    EXPECT_EQ(std::string(rig.engine->Versions().secondary[19]), std::string(20, 's'));
}

}  // namespace
