// Failures of a transfer: silence, stale answers, strangers, ERROR packets
// and datagrams that cannot be sent, with their resends and reports.
#include <gmock/gmock.h>

#include "report/error_codes.h"
#include "tftp_fixture.h"

using namespace fake_tftp;

namespace {

// How the module answers one attempt.
enum class Answer { Silence, Ack, StaleAck, OtherAddress, ReceiveFailure, StrangerPort };

// Answers attempt n with answers[n] (then silence); expected is the block being sent.
void Script(CFakeDatagramSocket& socket, std::vector<Answer> answers)
{
    // The count lives behind a shared_ptr because the lambda holds its captures by value and
    // std::function may copy it. The copies then go on counting together, and the count outlives
    // this function.
    auto attempt = std::make_shared<size_t>(0);
    socket.onSend = [answers, attempt](CFakeDatagramSocket& s, const fake_tftp::Sent& packet) {
        uint16_t block = DataBlock(packet.bytes);
        // A list shorter than the number of sends ends in silence: three StaleAck entries leave
        // the fourth send unanswered.
        Answer a = *attempt < answers.size() ? answers[*attempt] : Answer::Silence;
        ++*attempt;
        switch (a) {
        case Answer::Silence: break;
        case Answer::Ack: s.Deliver(Ack(block), 5); break;
        // For the write request, block 0, the subtraction wraps to 65535. That is not an ACK
        // already had but one of a block never sent, so the cases below expect it to count as a
        // bad attempt and not as silence.
        case Answer::StaleAck: s.Deliver(Ack(uint16_t(block - 1)), 5); break;
        // The block number is right and the sender is wrong, so a session that looked at the
        // contents alone would take it.
        case Answer::OtherAddress: s.Deliver(Ack(block), 5, Source::OtherAddress); break;
        case Answer::ReceiveFailure: s.Deliver({}, 5, Source::ReceiveFailure); break;
        case Answer::StrangerPort: s.Deliver(Ack(block), 5, Source::ModuleOtherPort); break;
        }
    };
}

struct AttemptCase {
    const char* name;
    std::vector<Answer> answers;
    int expectedCode;   // 0: the request gets through
    // Write requests sent, the first one included. ERROR packets to strangers are not counted.
    size_t sends;
};

// GoogleTest finds this by overload and prints the name of a failing case instead of the bytes of
// the struct.
void PrintTo(const AttemptCase& c, std::ostream* os) { *os << c.name; }


class WriteRequestAttempts : public TftpSessionTest, public ::testing::WithParamInterface<AttemptCase> {};

}  // namespace

// One send and three resends, each followed by a full wait of 3 s: the sends fall at 0, 3, 6 and 9
// s, and the failure is reported when the fourth wait ends at 12 s.
TEST_F(TftpSessionTest, UnansweredWriteRequestIsSentFourTimesThreeSecondsApart)
{
    uint8_t byte = 1;
    EXPECT_EQ(0, session->SendFile(7, 3, "NET_0123.bcd", &byte, 1));

    ASSERT_EQ(4u, socket->sent.size());
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(socket->sent[0].bytes, socket->sent[i].bytes);
        // No answer has come to fix a transfer ID, so the resends must still go to the server's
        // own port.
        EXPECT_EQ(ServerPort, socket->sent[i].port);
        EXPECT_EQ(i * 3000000u, socket->sent[i].atMicros) << "send " << i;
    }
    EXPECT_EQ(12000000u, clock.NowMicros());
    ASSERT_EQ(1u, owner.reports.size());
    EXPECT_EQ(7, owner.reports[0].targetId);
    EXPECT_EQ(ErrTimeout, owner.reports[0].errorCode);
    EXPECT_EQ(owner.reasons, std::vector<std::string>{"no answer from the network module's TFTP server at 192.168.0.1 "
                                                      "to the write request of \"NET_0123.bcd\", sent 4 times 3 s apart"});
    EXPECT_EQ(StepUpdate, owner.reports[0].step);
    EXPECT_EQ(0, owner.reports[0].progress);
    EXPECT_TRUE(DataSent().empty());
}

// Up to four attempts are made, and a failure takes its code from the last of them: a wait without
// an answer gives ErrTimeout, a wrong answer or a receive failure gives ErrRetry. Earlier attempts
// leave no trace in the code.
TEST_P(WriteRequestAttempts, LastAttemptDecidesTheCode)
{
    const AttemptCase& c = GetParam();
    Script(*socket, c.answers);
    EXPECT_EQ(c.expectedCode, session->SendWriteRequest(7, 3, "NET_0123.bcd"));
    size_t requests = 0;
    // toSourceOfLast marks a packet sent back to whoever wrote last, which is how strangers get
    // their ERROR. It is no attempt at the request.
    for (const auto& s : socket->sent)
        if (!s.toSourceOfLast) ++requests;
    EXPECT_EQ(c.sends, requests);
    if (c.expectedCode == 0) {
        EXPECT_TRUE(owner.reports.empty());
    } else {
        ASSERT_EQ(1u, owner.reports.size());
        EXPECT_EQ(c.expectedCode, owner.reports[0].errorCode);
    }
}

// StaleThenSilence and SilenceThenStale are the pair that proves the rule of the last attempt:
// three bad answers and then silence give ErrTimeout, three silences and then a bad answer give
// ErrRetry. A change that kept the first or the most frequent failure would break one of them.
INSTANTIATE_TEST_SUITE_P(
    Answers, WriteRequestAttempts,
    ::testing::Values(
        AttemptCase{"ThirdResendAnswered", {Answer::Silence, Answer::Silence, Answer::Silence, Answer::Ack}, 0, 4},
        AttemptCase{"StaleThenAck", {Answer::StaleAck, Answer::Ack}, 0, 2},
        AttemptCase{"StaleEveryTime", {Answer::StaleAck, Answer::StaleAck, Answer::StaleAck, Answer::StaleAck},
                    ErrRetry, 4},
        AttemptCase{"StaleThenSilence", {Answer::StaleAck, Answer::StaleAck, Answer::StaleAck}, ErrTimeout, 4},
        AttemptCase{"SilenceThenStale", {Answer::Silence, Answer::Silence, Answer::Silence, Answer::StaleAck},
                    ErrRetry, 4},
        // Another host is not the module: each wait goes on and ends silent.
        AttemptCase{"OtherAddress",
                    {Answer::OtherAddress, Answer::OtherAddress, Answer::OtherAddress, Answer::OtherAddress},
                    ErrTimeout, 4},
        AttemptCase{"OtherAddressThenAck", {Answer::OtherAddress, Answer::Ack}, 0, 2},
        AttemptCase{"ReceiveFailure",
                    {Answer::ReceiveFailure, Answer::ReceiveFailure, Answer::ReceiveFailure,
                     Answer::ReceiveFailure},
                    ErrRetry, 4}),
    [](const ::testing::TestParamInfo<AttemptCase>& p) { return std::string(p.param.name); });

// The second ACK of a block comes 1 ms after the first, when the next block is already out and its
// wait has begun. Were it taken as a reason to resend, that block would go out twice, be
// acknowledged four times, and the doubling would run on to the end of the file.
TEST_F(TftpSessionTest, DuplicatedAcksAreIgnored)
{
    // The module (or the network) doubles every ACK, the ACK of the request included.
    socket->onSend = [](CFakeDatagramSocket& s, const fake_tftp::Sent& packet) {
        uint16_t block = DataBlock(packet.bytes);
        s.Deliver(Ack(block), 5);
        s.Deliver(Ack(block), 6);
    };
    // 10,250 bytes: twenty full blocks and a last one of 10 bytes, so blocks 1 to 21.
    std::vector<uint8_t> image = Pattern(20 * 512 + 10);
    ASSERT_EQ(1, session->SendFile(7, 3, "NET_0123.bcd", image.data(), uint32_t(image.size())));

    std::vector<uint16_t> order;
    for (const auto& d : DataSent()) order.push_back(DataBlock(d.bytes));
    std::vector<uint16_t> once(21);
    for (uint16_t b = 0; b < 21; ++b) once[b] = uint16_t(b + 1);
    EXPECT_EQ(once, order) << "each block sent once";
    EXPECT_TRUE(owner.reports.empty());
    // One wait alone lasts 3 s, so a single time-out would already break this limit.
    EXPECT_LT(clock.NowMicros(), 1000000u) << "no wait ran into its time-out";
}

// Both ACKs fall into the same wait, the old one after 5 ms and the right one after 50 ms. Block 5
// must appear once in the order, which shows that the old ACK neither ended the wait nor caused a
// resend.
TEST_F(TftpSessionTest, StaleAckIsNoAnswer)
{
    // Block 5 first gets the ACK of block 4 again, then its own.
    socket->onSend = [](CFakeDatagramSocket& s, const fake_tftp::Sent& packet) {
        uint16_t block = DataBlock(packet.bytes);
        if (block == 5) s.Deliver(Ack(4), 5);
        s.Deliver(Ack(block), 50);
    };
    std::vector<uint8_t> image = Pattern(6 * 512 + 10);
    ASSERT_EQ(1, session->SendFile(7, 3, "NET_0123.bcd", image.data(), uint32_t(image.size())));

    std::vector<uint16_t> order;
    for (const auto& d : DataSent()) order.push_back(DataBlock(d.bytes));
    EXPECT_EQ((std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7}), order);
    EXPECT_TRUE(owner.reports.empty());
}

TEST_F(TftpSessionTest, OnlyStaleAcksEndTheTransferWithTimeoutError)
{
    // Block 5 is answered with the ACK of block 4 only: every wait ignores it
    // and runs into its time-out, so block 5 goes out four times, 3 s apart.
    socket->onSend = [](CFakeDatagramSocket& s, const fake_tftp::Sent& packet) {
        uint16_t block = DataBlock(packet.bytes);
        s.Deliver(Ack(block == 5 ? 4 : block), 5);
    };
    // Exactly ten full blocks, so that block 5 stands for half of the file in the progress check
    // below.
    std::vector<uint8_t> image = Pattern(10 * 512);
    EXPECT_EQ(0, session->SendFile(7, 3, "NET_0123.bcd", image.data(), uint32_t(image.size())));

    std::vector<fake_tftp::Sent> data = DataSent();
    std::vector<uint16_t> order;
    for (const auto& d : data) order.push_back(DataBlock(d.bytes));
    EXPECT_EQ((std::vector<uint16_t>{1, 2, 3, 4, 5, 5, 5, 5}), order);
    EXPECT_EQ(data[4].bytes, data[7].bytes);
    // The old ACK is no answer, but as a datagram it restarts the 3 s countdown. It comes 5 ms
    // after the send, so the resend follows 3.005 s after it.
    EXPECT_EQ(3005000u, data[5].atMicros - data[4].atMicros);
    ASSERT_EQ(1u, owner.reports.size());
    EXPECT_EQ(ErrTimeout, owner.reports[0].errorCode);
    EXPECT_EQ(StepUpdate, owner.reports[0].step);
    // The percentage counts the block that is out, not just the acknowledged ones: block 4 was the
    // last one acknowledged, which would be 40.
    EXPECT_EQ(50, owner.reports[0].progress);   // 2,560 of 5,120 bytes
    // Every resend shows the percentage again.
    EXPECT_EQ(50, owner.shown.back().percent);
    // Eight DATA packets went out, blocks 1 to 4 once and block 5 four times, each with its own
    // showing. One more showing belongs to the rest of the transfer.
    EXPECT_EQ(1 + 8u, owner.shown.size());
}

// An ACK ahead of the block being sent is treated differently from an old one: it ends the wait as
// a wrong answer instead of being passed over. Hence ErrRetry here, where the old ACKs of the test
// above end in ErrTimeout.
TEST_F(TftpSessionTest, AckOfABlockNotSentCountsAsABadAttempt)
{
    socket->onSend = [](CFakeDatagramSocket& s, const fake_tftp::Sent& packet) {
        uint16_t block = DataBlock(packet.bytes);
        s.Deliver(Ack(block == 2 ? 9 : block), 5);
    };
    std::vector<uint8_t> image = Pattern(4 * 512);
    EXPECT_EQ(0, session->SendFile(7, 3, "NET_0123.bcd", image.data(), uint32_t(image.size())));
    // The write request, block 1, and block 2 four times.
    EXPECT_EQ(1 + 1 + 4u, socket->sent.size());
    ASSERT_EQ(1u, owner.reports.size());
    EXPECT_EQ(ErrRetry, owner.reports[0].errorCode);
}

// The ACK from the other port has the right block number, yet it must not move the transfer there.
// The stranger gets an ERROR, the wait for block 2 runs out, and the resend goes to the port fixed
// by the ACK of the write request.
TEST_F(TftpSessionTest, StrangerPortGetsUnknownTransferIdAndTheResendGoesToTheTransferId)
{
    bool strangerDone = false;
    socket->onSend = [&strangerDone](CFakeDatagramSocket& s, const fake_tftp::Sent& packet) {
        uint16_t block = DataBlock(packet.bytes);
        if (block == 2 && !strangerDone) {
            // Set at the first sending of block 2, so that its resend gets the real ACK and the
            // transfer can finish.
            strangerDone = true;
            s.Deliver(Ack(2), 5, Source::ModuleOtherPort);
        } else {
            s.Deliver(Ack(block), 5);
        }
    };
    std::vector<uint8_t> image = Pattern(3 * 512 + 1);
    ASSERT_EQ(1, session->SendFile(7, 3, "NET_0123.bcd", image.data(), uint32_t(image.size())));

    std::vector<fake_tftp::Sent> all = socket->sent;
    // WRQ, DATA 1, DATA 2, ERROR 5, (3 s) DATA 2, DATA 3, DATA 4
    ASSERT_EQ(7u, all.size());
    std::vector<uint8_t> error5 = ErrorPacket(5, "Unknown transfer ID.");
    EXPECT_EQ(error5, all[3].bytes);
    EXPECT_TRUE(all[3].toSourceOfLast);
    EXPECT_EQ(StrangerPort, all[3].port);
    EXPECT_EQ(2, DataBlock(all[4].bytes));
    // The ERROR just before went to StrangerPort. Sending it must leave the destination of the
    // transfer as it was.
    EXPECT_EQ(ModulePort, all[4].port);
    EXPECT_EQ(all[2].bytes, all[4].bytes);
    EXPECT_TRUE(owner.reports.empty());
}

// Here the module's ACK follows 5 ms after the foreign one, within the same wait, so the transfer
// must go on without any resend. A session that gave up the wait on a foreign datagram would send
// more than the four DATA blocks of this 1,537 byte image.
TEST_F(TftpSessionTest, ForeignDatagramsLeaveTheTransferAlone)
{
    for (Source foreign : {Source::ModuleOtherPort, Source::OtherAddress}) {
        SCOPED_TRACE(int(foreign));
        ASSERT_EQ(1, session->Open("192.168.0.1"));
        socket->sent.clear();
        // Every block is answered first from outside the transfer, then by the module.
        socket->onSend = [foreign](CFakeDatagramSocket& s, const fake_tftp::Sent& packet) {
            uint16_t block = DataBlock(packet.bytes);
            // The write request gets no foreign answer, because its ACK is what fixes the port of
            // the transfer. Until then there is nothing to be foreign to.
            if (block != 0) s.Deliver(Ack(block), 5, foreign);
            s.Deliver(Ack(block), 10);
        };
        std::vector<uint8_t> image = Pattern(3 * 512 + 1);
        uint64_t before = clock.NowMicros();
        ASSERT_EQ(1, session->SendFile(7, 3, "NET_0123.bcd", image.data(), uint32_t(image.size())));
        EXPECT_EQ(4u, DataSent().size()) << "no block sent again";
        size_t errors = 0;
        for (const auto& s : socket->sent)
            if (s.toSourceOfLast) ++errors;
        // One ERROR for each of the four DATA blocks when another port of the module answers.
        // Another address gets no reply at all.
        EXPECT_EQ(foreign == Source::ModuleOtherPort ? 4u : 0u, errors);
        EXPECT_LT(clock.NowMicros() - before, 1000000u);
        EXPECT_TRUE(owner.reports.empty());
    }
}

// The one DATA block is acknowledged from the wrong port each time. Answering the stranger does
// not count as progress: all four waits run out, and the code is ErrTimeout and not ErrRetry.
TEST_F(TftpSessionTest, StrangerPortEveryTimeIsAnsweredEveryTimeAndEndsInTimeout)
{
    socket->onSend = [](CFakeDatagramSocket& s, const fake_tftp::Sent& packet) {
        uint16_t block = DataBlock(packet.bytes);
        s.Deliver(Ack(block), 5, block == 1 ? Source::ModuleOtherPort : Source::Module);
    };
    uint8_t byte = 1;
    EXPECT_EQ(0, session->SendFile(7, 3, "NET_0123.bcd", &byte, 1));
    size_t errors = 0;
    for (const auto& s : socket->sent)
        if (s.toSourceOfLast) ++errors;
    EXPECT_EQ(4u, errors);
    EXPECT_EQ(4u, DataSent().size());
    ASSERT_EQ(1u, owner.reports.size());
    EXPECT_EQ(ErrTimeout, owner.reports[0].errorCode);
}

// Both stops fall into the second wait for block 2. With silence the resend goes out after about 3
// s and the stop comes at 4.5 s. With chatter a wait lasts about 4 s, so the stop at 6.5 s also
// finds the resend already out. A stop is the user's wish and no failure, so no error is reported.
TEST_F(TftpSessionTest, StopDuringAWaitSendsNothingMoreAndReportsNothing)
{
    struct StopCase {
        const char* name;
        bool chatter;      // the module sends a DATA opcode every second, never an ACK
        uint64_t stopAt;   // virtual time of the stop
    } const cases[] = {{"SilentModule", false, 4500000}, {"ChatteringModule", true, 6500000}};
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(1, session->Open("192.168.0.1"));
        socket->sent.clear();
        owner.reports.clear();
        // The clock runs on from case to case, so the times of a case are measured from here.
        const uint64_t start = clock.NowMicros();
        // Block 1 is answered, block 2 never.
        socket->onSend = [c](CFakeDatagramSocket& s, const fake_tftp::Sent& packet) {
            uint16_t block = DataBlock(packet.bytes);
            // Lets the write request, block 0, and block 1 through.
            if (block < 2) s.Deliver(Ack(block), 5);
            if (block == 2 && c.chatter)
                for (uint32_t i = 1; i <= 200; ++i) s.Deliver({0x00, 0x03}, i * 1000);
        };
        owner.stop = [this, start, c] { return clock.NowMicros() - start >= c.stopAt; };
        std::vector<uint8_t> image = Pattern(4 * 512);
        EXPECT_EQ(0, session->SendFile(7, 3, "NET_0123.bcd", image.data(), uint32_t(image.size())));
        // Catches a session that looks for the stop only when a wait ends.
        EXPECT_LE(clock.NowMicros() - start, c.stopAt + 1000000u) << "the stop took effect within a second";
        for (const auto& s : socket->sent) EXPECT_LT(s.atMicros - start, c.stopAt) << "nothing sent after the stop";
        EXPECT_TRUE(owner.reports.empty());
        // Once reached, the old condition stays true, since the clock does not go back. It would
        // still be in force when the next case opens its session.
        owner.stop = nullptr;
    }
}

// An ERROR from the module is final, whatever its code: even 5 and 0 give ErrTarget and no resend.
// The last case refuses block 3 of 4, reported at 75 percent because that block had gone out.
TEST_F(TftpSessionTest, ErrorPacketEndsTheTransferAtOnce)
{
    struct ErrorCase {
        uint16_t atBlock;   // 0: the write request
        uint16_t code;
        int progress;
    } const cases[] = {{0, 1, 0}, {0, 5, 0}, {0, 0, 0}, {3, 3, 75}};
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "block " << c.atBlock << " code " << c.code);
        ASSERT_EQ(1, session->Open("192.168.0.1"));
        socket->sent.clear();
        owner.reports.clear();
        socket->onSend = [c](CFakeDatagramSocket& s, const fake_tftp::Sent& packet) {
            uint16_t block = DataBlock(packet.bytes);
            // The line break in the text must come out as a question mark, so that the server's
            // words cannot split the reason over two lines.
            if (block == c.atBlock) s.Deliver(ErrorPacket(c.code, "no\nroom"), 5);
            else s.Deliver(Ack(block), 5);
        };
        std::vector<uint8_t> image = Pattern(4 * 512);
        uint64_t before = clock.NowMicros();
        EXPECT_EQ(0, session->SendFile(7, 3, "NET_0123.bcd", image.data(), uint32_t(image.size())));
        // The write request and the DATA blocks up to the refused one, each sent once: four
        // packets when block 3 is refused.
        EXPECT_EQ(size_t(c.atBlock) + 1, socket->sent.size()) << "no resend after an ERROR";
        EXPECT_LT(clock.NowMicros() - before, 1000000u);
        ASSERT_EQ(1u, owner.reports.size());
        EXPECT_EQ(ErrTarget, owner.reports[0].errorCode);
        EXPECT_EQ(StepUpdate, owner.reports[0].step);
        EXPECT_EQ(c.progress, owner.reports[0].progress);
        // Beside the report: the server's own code and words, on one line.
        ASSERT_EQ(owner.reasons.size(), 1u);
        const std::string packet =
            c.atBlock == 0 ? "the write request of" : "DATA block " + std::to_string(c.atBlock) + " of";
        EXPECT_EQ(owner.reasons[0], "the network module's TFTP server at 192.168.0.1 refused " + packet +
                                        " \"NET_0123.bcd\": ERROR " + std::to_string(c.code) + " \"no?room\"");
        // The reasons are checked for exactly one entry per case, and the owner serves all cases.
        owner.reasons.clear();
    }
}

// A failed send is not retried, unlike a missing answer. Send 0 is the write request and send 3 is
// block 3. The percentage rises only once a block has gone out, so a failure at block 3 of 4 is
// reported at 50 percent, where a refusal of the same block gives 75.
TEST_F(TftpSessionTest, DatagramThatCannotBeSentIsACommunicationError)
{
    struct SendCase {
        int failAt;     // index of the failing send
        int progress;   // the last percentage shown before
    } const cases[] = {{0, 0}, {1, 0}, {3, 50}};
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.failAt);
        ASSERT_EQ(1, session->Open("192.168.0.1"));
        socket->sent.clear();
        owner.reports.clear();
        AnswerEverything();
        socket->failSendAt = c.failAt;
        std::vector<uint8_t> image = Pattern(4 * 512);
        EXPECT_EQ(0, session->SendFile(7, 3, "NET_0123.bcd", image.data(), uint32_t(image.size())));
        // The fake socket lists the failing packet too, hence the one added to its index.
        EXPECT_EQ(size_t(c.failAt) + 1, socket->sent.size()) << "no resend after a failed send";
        ASSERT_EQ(1u, owner.reports.size());
        EXPECT_EQ(ErrComm, owner.reports[0].errorCode);
        EXPECT_EQ(c.progress, owner.reports[0].progress);
        ASSERT_EQ(owner.reasons.size(), 1u);
        // Only the end is compared, as the beginning depends on which packet failed.
        EXPECT_THAT(owner.reasons[0], ::testing::EndsWith(" could not be sent to the network module's TFTP server at "
                                                          "192.168.0.1"));
        owner.reasons.clear();
    }
}
