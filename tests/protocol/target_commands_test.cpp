// The single-frame commands: frames on the wire, answers, resends, their
// virtual durations and the one report of a failure.
#include <gtest/gtest.h>

#include <algorithm>

#include "report/error_codes.h"
#include "support/engine_rig.h"

namespace {

// The ack for target 1, shared by the tests below; its sum byte is 0xAA + 0x41 + 0x01 = 0xEC.
const Bytes AckFrom1 = WithSum({0xAA, 'A', 1});

TEST(SwitchTarget, SendsXAndSucceedsOnAck)
{
    CEngineRig rig(LinkSerial);
    // The sum byte is the low byte of 0xAA + 0x58 + 0x01 + 0x02 + 0x00 = 0x105, hence the closing
    // 0x05. The reply rule fires only on this exact frame, so success also proves what was sent.
    rig.link->ReplyTo({0xAA, 0x58, 0x01, 0x02, 0x00, 0x05}, {0xAA, 0x41, 0x01, 0xEC});
    EXPECT_EQ(rig.engine->SwitchTarget(1, 2, 0), 0);
    ASSERT_EQ(rig.link->Writes().size(), 1u);
    // This command does not purge even on a serial link, unlike ConnectTarget; bytes already
    // waiting would be read as its answer.
    EXPECT_EQ(rig.link->CountOf(LinkEvent::Purge), 0);
    ASSERT_EQ(rig.owner.Texts(), std::vector<std::string>({"Switching target..."}));
    EXPECT_TRUE(rig.owner.errors.empty());
}

TEST(SwitchTarget, StatusOnceAndErrRetryAfterFourBadAnswers)
{
    CEngineRig rig(LinkTcp);
    // Each send gets a nak, a readable but wrong answer, so the command uses up its four attempts
    // and ends with ErrRetry instead of ErrTimeout. The status text and the error are each given
    // once, not per attempt.
    rig.link->ReplyWhen([](const Bytes&) { return true; }, [](const Bytes&) { return WithSum({0xAA, 'N', 1}); });
    EXPECT_EQ(rig.engine->SwitchTarget(1, 2, 1), ErrRetry);
    EXPECT_EQ(rig.link->Writes().size(), 4u);
    EXPECT_EQ(rig.owner.Texts().size(), 1u);
    ASSERT_EQ(rig.owner.errors.size(), 1u);
    EXPECT_EQ(rig.owner.errors[0].errorCode, ErrRetry);
    EXPECT_EQ(rig.owner.errors[0].step, StepSwitchTarget);
}

TEST(ConnectTarget, SerialPurgesBeforeEverySendAndWantsC)
{
    CEngineRig rig(LinkSerial);
    const Bytes c = {0xAA, 0x43, 0x01, 0xEE};
    rig.link->ReplyTo(c, AckFrom1, 0, 1);  // an 'A' is a bad answer
    // The first rule is used up after one match, so the resend falls through to this one. The
    // target confirms a connect by echoing the same four bytes, and an ack does not count.
    rig.link->ReplyTo(c, c);
    EXPECT_EQ(rig.engine->ConnectTarget(1, 3), 1);
    // The log holds purges and writes in order, so four events with purge and write alternating
    // show that the line is cleared before the resend too, and the first attempt's leftovers
    // cannot answer the second.
    const auto& events = rig.link->Events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, LinkEvent::Purge);
    EXPECT_EQ(events[1].bytes, c);
    EXPECT_EQ(events[2].kind, LinkEvent::Purge);
    EXPECT_EQ(events[3].bytes, c);
    EXPECT_EQ(rig.owner.pumps.size(), 1u);  // pumped before the resend
    EXPECT_TRUE(rig.owner.errors.empty());
}

TEST(ConnectTarget, PurgeDropsStaleBytesBeforeTheCommand)
{
    CEngineRig rig(LinkSerial);
    rig.link->ArriveAt(0, WithSum({0xAA, 'C', 1}));  // left over from before
    // The stale 'C' is exactly the answer the command waits for. Without the purge the first
    // attempt would succeed; with it, four sends go unanswered and the result is 0.
    EXPECT_EQ(rig.engine->ConnectTarget(1, 1), 0);
    EXPECT_EQ(rig.link->Writes().size(), 4u);
}

TEST(ConnectTarget, FourSilentAttemptsTakeTwelveSecondsAndTimeOut)
{
    for (LinkKind v : {LinkSerial, LinkTcp}) {
        CEngineRig rig(v);
        EXPECT_EQ(rig.engine->ConnectTarget(1, 3), 0);
        EXPECT_DOUBLE_EQ(rig.Seconds(), 12.0);
        const auto writes = rig.link->Writes();
        ASSERT_EQ(writes.size(), 4u);
        // Sends leave at 0, 3, 6 and 9 s and the last wait ends at 12 s. There is no extra pause
        // between attempts, and the owner is pumped three times, once before each resend.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(writes[k].micros, uint64_t(k) * 3000000u);
        ASSERT_EQ(rig.owner.errors.size(), 1u);
        EXPECT_EQ(rig.owner.errors[0].errorCode, ErrTimeout);
        EXPECT_EQ(rig.owner.errors[0].step, StepConnect);
        EXPECT_EQ(rig.owner.errors[0].targetId, 1);
        EXPECT_EQ(rig.owner.errors[0].progress, 0);
        EXPECT_EQ(rig.owner.pumps.size(), 3u);
        // Only the serial engine purges, once per attempt; on the network link the log must hold
        // no purge.
        EXPECT_EQ(rig.link->CountOf(LinkEvent::Purge), v == LinkSerial ? 4 : 0);
    }
}

TEST(ConnectTarget, ThreeSilentThenNakIsErrRetry)
{
    CEngineRig rig(LinkTcp);
    // Three attempts pass in silence and the fourth gets a nak. The last attempt decides the
    // reported code, so this is ErrRetry although most attempts timed out.
    rig.link->ArriveAfterWrite(4, WithSum({0xAA, 'N', 1}), 100);
    EXPECT_EQ(rig.engine->ConnectTarget(1, 3), 0);
    ASSERT_EQ(rig.owner.errors.size(), 1u);
    EXPECT_EQ(rig.owner.errors[0].errorCode, ErrRetry);
}

TEST(Commands, WriteFailureIsErrCommWithoutResend)
{
    CEngineRig rig(LinkTcp);
    // A write that fails is not repeated: the command ends after one send with ErrComm. The step
    // is StepUpdate because the area being declared is the program area.
    rig.link->FailWritesFrom(1);
    EXPECT_EQ(rig.engine->DeclareArea(2, AreaProgram, 1, 0, 0xFF), ErrComm);
    EXPECT_EQ(rig.link->Writes().size(), 1u);
    ASSERT_EQ(rig.owner.errors.size(), 1u);
    EXPECT_EQ(rig.owner.errors[0].errorCode, ErrComm);
    EXPECT_EQ(rig.owner.errors[0].step, StepUpdate);
}

TEST(Commands, AnEarlierFailureFollowedBySuccessLeavesNoTrace)
{
    CEngineRig rig(LinkSerial);
    // The first send gets no answer and costs its 5 s wait; the second is acked at once. The total
    // of 5.0 s is therefore one lost attempt, and a failure that a resend repairs must not reach
    // the owner.
    rig.link->ArriveAfterWrite(2, AckFrom1);
    EXPECT_EQ(rig.engine->RequestUpload(1, AreaProgram, 0, 0xFF), 0);
    EXPECT_TRUE(rig.owner.errors.empty());
    EXPECT_DOUBLE_EQ(rig.Seconds(), 5.0);
}

// A row names the area kind, the direction and the step that the report must carry; both commands
// share one check, since the step depends on those two values.
struct TargetErrorCase {
    uint8_t areaKind;
    bool upload;
    int step;
};

class CommandTargetError : public ::testing::TestWithParam<TargetErrorCase> {};

TEST_P(CommandTargetError, ErrTargetAtOnceWithTheAreaStep)
{
    const TargetErrorCase& c = GetParam();
    CEngineRig rig(LinkSerial);
    // An error frame from the target is final: no resend follows, and its code 0xE8 can still be
    // read from the engine afterwards.
    rig.link->ArriveAfterWrite(1, WithSum({0xAA, 'E', 2, 0xE8}));
    const int result = c.upload ? rig.engine->RequestUpload(2, c.areaKind, 0, 0x3FF)
                                : rig.engine->DeclareArea(2, c.areaKind, 7, 0, 0x3FF);
    EXPECT_EQ(result, ErrTarget);
    EXPECT_EQ(rig.link->Writes().size(), 1u);
    ASSERT_EQ(rig.owner.errors.size(), 1u);
    EXPECT_EQ(rig.owner.errors[0].step, c.step);
    EXPECT_EQ(rig.engine->LastTargetError(), 0xE8);
}

// The program area maps to StepUpdate on the way out and StepVerify on upload. Parameters map to
// the two backup steps, and so do the kinds 1 and 5, which shows that the mapping tests for the
// program area and treats these others as backup data.
INSTANTIATE_TEST_SUITE_P(Steps, CommandTargetError,
                         ::testing::Values(TargetErrorCase{AreaProgram, false, StepUpdate},
                                           TargetErrorCase{AreaParameters, false, StepSendBackup},
                                           TargetErrorCase{1, false, StepSendBackup},
                                           TargetErrorCase{AreaProgram, true, StepVerify},
                                           TargetErrorCase{AreaParameters, true, StepReceiveBackup},
                                           TargetErrorCase{5, true, StepReceiveBackup}));

TEST(DeclareArea, FrameAndAnswerTimeOutPerVariant)
{
    for (LinkKind v : {LinkSerial, LinkTcp}) {
        CEngineRig rig(v);
        EXPECT_EQ(rig.engine->DeclareArea(1, AreaProgram, 0x0102, 0x00010000, 0x0001FFFF), ErrTimeout);
        // With no answer at all, the serial engine gives up after 40 s in total and the network
        // engine after 20 s, so a change of the answer time-out for one variant must not alter the
        // other.
        EXPECT_DOUBLE_EQ(rig.Seconds(), v == LinkSerial ? 40.0 : 20.0);
        // After the letter and target come one byte for the area kind, two for the area number
        // 0x0102, then start and end address of four bytes each, high byte first.
        EXPECT_EQ(rig.link->Writes()[0].bytes,
                  WithSum({0xAA, 'L', 1, 0x00, 0x01, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF}));
        EXPECT_EQ(rig.link->CountOf(LinkEvent::Purge), 0);
    }
}

TEST(RequestUpload, Frame)
{
    CEngineRig rig(LinkTcp);
    rig.link->ArriveAfterWrite(1, WithSum({0xAA, 'A', 9}));
    EXPECT_EQ(rig.engine->RequestUpload(9, AreaParameters, 0x12345678, 0x9ABCDEF0), 0);
    // Laid out like the 'L' frame but without the area number: kind, start, end. The distinct
    // digits in the addresses would reveal swapped bytes or swapped fields.
    EXPECT_EQ(rig.link->Writes()[0].bytes,
              WithSum({0xAA, 'S', 9, 0x02, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}));
}

TEST(ChangeBaudRate, SendsUAndPausesThreeSecondsAfterTheAck)
{
    CEngineRig rig(LinkSerial);
    rig.link->ReplyTo({0xAA, 0x55, 0x01, 0x04, 0x00, 0x04}, AckFrom1, 20);
    EXPECT_EQ(rig.engine->ChangeBaudRate(1, 4), 1);
    // 20 ms until the ack plus the pause of 3 s gives 3.02 s, and the three pumps are one for each
    // second of that pause.
    EXPECT_DOUBLE_EQ(rig.Seconds(), 3.02);
    EXPECT_EQ(rig.owner.pumps.size(), 3u);
    EXPECT_EQ(rig.link->CountOf(LinkEvent::Purge), 1);
    EXPECT_EQ(rig.link->CountOf(LinkEvent::Open), 0);  // the run reopens the link, not the command
}

TEST(ChangeBaudRate, FailureReportsStepThree)
{
    CEngineRig rig(LinkSerial);
    EXPECT_EQ(rig.engine->ChangeBaudRate(1, 4), 0);
    // The total is 20 s exactly: the pause after the ack is left out when no ack comes.
    EXPECT_DOUBLE_EQ(rig.Seconds(), 20.0);
    ASSERT_EQ(rig.owner.errors.size(), 1u);
    EXPECT_EQ(rig.owner.errors[0].step, StepSetBaudRate);
    EXPECT_EQ(rig.owner.errors[0].errorCode, ErrTimeout);
}

TEST(ChangeBaudRate, NotOnTheNetworkEngine)
{
    CEngineRig rig(LinkTcp);
    // The network engine refuses with 0 before anything is written, and does not treat the missing
    // ability as a transfer that timed out.
    EXPECT_EQ(rig.engine->ChangeBaudRate(1, 4), 0);
    EXPECT_TRUE(rig.link->Writes().empty());
}

Bytes InfoFrame3()
{
    // code 0x00120009, word A 0x0A0B, versions 0x0101 0x0202 0x0303, word B 0x0C0D,
    // checks 0x11111111 0x4F4B2222 0x33333333
    return WithSum({0xAA, 'I', 1, 0x00, 0x12, 0x00, 0x09, 0x0A, 0x0B, 0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x0C,
                    0x0D, 0x11, 0x11, 0x11, 0x11, 0x4F, 0x4B, 0x22, 0x22, 0x33, 0x33, 0x33, 0x33});
}

TEST(RequestInfo, FrameAndParsedAnswer)
{
    CEngineRig rig(LinkSerial);
    // The request is the letter, the target and eight zero bytes, so its sum is 0xAA + 0x49 + 0x01
    // = 0xF4.
    rig.link->ReplyTo({0xAA, 0x49, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0xF4}, InfoFrame3());
    ASSERT_EQ(InfoFrame3().size(), 30u);
    EXPECT_EQ(rig.engine->RequestInfo(1, 0, 0, 3), 1);
    EXPECT_EQ(rig.link->CountOf(LinkEvent::Purge), 1);
    const TargetInfo info = rig.engine->ParseInfo(3);
    EXPECT_EQ(info.code, 0x00120009u);
    EXPECT_EQ(info.wordA, 0x0A0B);
    EXPECT_EQ(info.wordB, 0x0C0D);
    EXPECT_EQ(info.slotVersions[0], 0x0101);
    EXPECT_EQ(info.slotVersions[2], 0x0303);
    // The answer has three slots, so indexes 0 to 2 are filled and the next entry must read zero,
    // not whatever follows in the receive buffer.
    EXPECT_EQ(info.slotVersions[3], 0);
    EXPECT_EQ(info.slotChecks[1], 0x4F4B2222u);
    EXPECT_EQ(info.slotChecks[2], 0x33333333u);
    EXPECT_EQ(info.slotChecks[3], 0u);

    // The good frame is still in the buffer, but a slot count of 21 is refused and gives zeroed
    // fields instead of a partial parse.
    const TargetInfo none = rig.engine->ParseInfo(21);
    EXPECT_EQ(none.code, 0u);
    EXPECT_EQ(none.wordA, 0);
    EXPECT_EQ(none.slotVersions[0], 0);
}

TEST(RequestInfo, AnAnswerOfAnotherSlotCountIsResent)
{
    CEngineRig rig(LinkTcp);
    rig.link->ReplyWhen([](const Bytes&) { return true; }, [](const Bytes&) { return InfoFrame3(); });
    // Two slots mean 12 + 6 * 2 = 24 bytes of the 30 sent. The 24th byte is then taken as the sum
    // and does not match, so the answer is rejected on each of the four attempts.
    EXPECT_EQ(rig.engine->RequestInfo(1, 0, 0, 2), 0);  // 24 bytes read; the rest is noise
    EXPECT_EQ(rig.link->Writes().size(), 4u);
    ASSERT_EQ(rig.owner.errors.size(), 1u);
    EXPECT_EQ(rig.owner.errors[0].step, StepRequestInfo);
    EXPECT_EQ(rig.owner.errors[0].errorCode, ErrRetry);
}

// The longest time from `from` to `to` in which the window was not looked at.
uint64_t LongestBlindMicros(const std::vector<uint64_t>& looks, uint64_t from, uint64_t to)
{
    uint64_t longest = 0, last = from;
    for (uint64_t t : looks) {
        longest = std::max(longest, t - last);
        last = t;
    }
    return std::max(longest, to - last);
}

TEST(PauseSeconds, SleepsAndPumpsPerSecondLookingAtTheWindowBetween)
{
    CEngineRig rig(LinkSerial);
    rig.engine->PauseSeconds(0);
    EXPECT_EQ(rig.clock.NowMicros(), 0u);
    rig.engine->PauseSeconds(2);
    EXPECT_EQ(rig.clock.NowMicros(), 2000000u);
    EXPECT_EQ(rig.owner.pumps, std::vector<uint64_t>({1000000u, 2000000u}));
    EXPECT_LE(LongestBlindMicros(rig.owner.waits, 0, 2000000u), WaitSliceMillis * 1000u);
}

TEST(AnswerWait, ASilentProductLeavesTheWindowAnsweringThroughEveryWait)
{
    // Four sends of 'C', each waiting 3 s for an answer that never comes: a
    // Stop clicked at any moment is seen within a tick, not after 12 s.
    CEngineRig rig(LinkTcp);
    EXPECT_EQ(rig.engine->ConnectTarget(1, 3), 0);
    const uint64_t end = rig.clock.NowMicros();
    EXPECT_GE(end, 12000000u);
    EXPECT_LE(LongestBlindMicros(rig.owner.waits, 0, end), 10000u);
}

TEST(Engine, WithoutAnOwnerNothingIsReported)
{
    CVirtualClock clock;
    auto fake = std::make_unique<CFakeLink>(clock, FakeSerial);
    // The engine is built without the rig, so no owner is ever set. The zero time-out makes the
    // connect fail at once, which takes it through its pumping and error reporting with nobody to
    // receive them.
    CTargetProtocol engine(std::move(fake), clock);
    EXPECT_EQ(engine.ConnectTarget(1, 0), 0);  // must not crash without an owner
}

TEST(Engine, OpenCloseForwardAndTheSerialEngineClosesOnDestruction)
{
    std::shared_ptr<LinkEventLog> log;
    {
        CEngineRig rig(LinkSerial);
        // The engine destroys the link together with itself, so the log is held by a shared
        // pointer that outlives the rig; otherwise the close made on destruction could not be
        // checked.
        log = rig.link->EventLog();
        EXPECT_EQ(rig.engine->Open(ComPortAddress(2, 4)), 1);
        EXPECT_EQ(rig.engine->Open(TcpAddress("1.2.3.4", 5000)), 1);
        EXPECT_EQ(rig.engine->Close(), 1);
        EXPECT_EQ(rig.engine->Open(ComPortAddress(2, 4)), 1);
    }
    // Open, open, close and open are the four calls above; the fifth event is the close that the
    // serial engine makes when the block ends.
    ASSERT_EQ(log->size(), 5u);
    EXPECT_EQ((*log)[0].portIndex, 2);
    EXPECT_EQ((*log)[0].baudIndex, 4);
    EXPECT_EQ((*log)[1].address, "1.2.3.4");
    EXPECT_EQ((*log)[4].kind, LinkEvent::Close);

    CEngineRig net(LinkTcp);
    // The connect result is passed through unchanged, and closing after that failed open returns
    // 0.
    net.link->SetConnectResult(0);
    EXPECT_EQ(net.engine->Open(TcpAddress("10.0.0.1", 23)), 0);
    EXPECT_EQ(net.engine->Close(), 0);
}

}  // namespace
