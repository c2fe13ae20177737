// Faults kestrune-sim shows on request, each seen from the tool's side.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "sim_harness.h"

namespace {

// Asks for the range start to end, both inclusive: 0 and 3 mean four bytes, which the check value
// test at the end relies on.
Bytes Info(uint8_t target, uint32_t start, uint32_t end) {
    return Frame('I', target, Cat({Be32(start), Be32(end)}));
}

// Gives each test its own folder, product process and connection. Members are destroyed in reverse
// order, so dir must stay declared first: the product writes its transcript and dump there, and
// the folder must outlive it.
class FaultSim : public ::testing::Test {
protected:
    void StartSim(std::vector<std::string> extra) {
        std::vector<std::string> args{"--address", OwnLoopbackAddress(), "--update-mode", "--erase-ms", "0",
                                      "--transcript", dir / "transcript.txt", "--dump", dir / "dump"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sim.Start(args));
        ASSERT_TRUE(link.ConnectTcp(sim.Address(), sim.FramePort()));
    }
    // Returns an empty vector on a time-out, so a lost answer is tested with empty(). Noise before
    // 0xAA is skipped and thus invisible here; tests that look for it use ReadQuiet.
    Bytes Ask(const Bytes& frame, int timeoutMs = 1000) {
        link.Send(frame);
        return link.ReadFrame(timeoutMs);
    }
    TempDir dir;
    SimProcess sim;
    RawLink link;
};

TEST_F(FaultSim, FirstAnswersToALetterAreLost) {
    StartSim({"--drop", "C:2"});
    EXPECT_TRUE(Ask(Frame('C', 1), 500).empty());
    EXPECT_TRUE(Ask(Frame('C', 1), 500).empty());
    EXPECT_EQ(Ask(Frame('C', 1)), Frame('C', 1));
}

TEST_F(FaultSim, LetterOfOneTargetIsAnsweredWithTheGivenError) {
    StartSim({"--error", "L:E8:02"});
    ASSERT_EQ(Ask(Frame('C', 1)), Frame('C', 1));
    Bytes declare1 = Frame('L', 1, Cat({{0, 0, 1}, Be32(0), Be32(0xFF)}));
    EXPECT_EQ(Ask(declare1), Frame('A', 1)) << "the rule names target 02 only";
    // Target 02 is reached through 01, so 01 is told to switch the link before 'C' greets 02.
    ASSERT_EQ(Ask(Frame('X', 1, {2, 1})), Frame('A', 1));
    ASSERT_EQ(Ask(Frame('C', 2)), Frame('C', 2));
    EXPECT_EQ(Ask(Frame('L', 2, Cat({{0, 0, 1}, Be32(0), Be32(0xFF)}))), Frame('E', 2, {0xE8}));
}

TEST_F(FaultSim, NthAnswerCarriesAWrongChecksum) {
    StartSim({"--corrupt-checksum", "2"});
    EXPECT_EQ(Ask(Frame('C', 1)), Frame('C', 1));
    Bytes bad = Ask(Frame('C', 1));
    ASSERT_EQ(bad.size(), 4u);
    EXPECT_NE(bad, Frame('C', 1));
    // All but the last byte must be intact, which proves that the fault touched the sum and
    // nothing else.
    EXPECT_EQ(Bytes(bad.begin(), bad.end() - 1), Bytes({0xAA, 'C', 1}));
    EXPECT_EQ(Ask(Frame('C', 1)), Frame('C', 1));
}

TEST_F(FaultSim, NoiseComesBeforeTheNthAnswer) {
    StartSim({"--garbage-before", "1"});
    link.Send(Frame('C', 1));
    Bytes raw = link.ReadQuiet(300);
    ASSERT_GT(raw.size(), 4u);
    EXPECT_NE(raw[0], 0xAA);
    EXPECT_EQ(Bytes(raw.end() - 4, raw.end()), Frame('C', 1));
}

TEST_F(FaultSim, ConnectionClosesAtTheNthFrame) {
    StartSim({"--close-at", "2"});
    EXPECT_EQ(Ask(Frame('C', 1)), Frame('C', 1));
    link.Send(Frame('C', 1));
    EXPECT_TRUE(link.ReadQuiet(500).empty());
    // The product keeps listening: the tool reconnects.
    ASSERT_TRUE(link.ConnectTcp(sim.Address(), sim.FramePort()));
    EXPECT_EQ(Ask(Frame('C', 1)), Frame('C', 1));
}

TEST_F(FaultSim, CutCableSilencesTheProductUntilMended) {
    StartSim({"--cut-at", "3"});
    EXPECT_EQ(Ask(Frame('C', 1)), Frame('C', 1));
    link.Send("VI?\r");
    EXPECT_FALSE(link.ReadUntil("\r", 500).empty()) << "a text command is message 2";
    link.Send(Frame('C', 1));
    EXPECT_TRUE(link.ReadQuiet(500).empty());
    // Until it is mended, a new connection hears nothing either.
    RawLink cut;
    ASSERT_TRUE(cut.ConnectTcp(sim.Address(), sim.FramePort()));
    cut.Send(Frame('C', 1));
    EXPECT_TRUE(cut.ReadFrame(500).empty());

    ASSERT_EQ(sim.Signal(SIGUSR1), 1);
    // The product says when the cable is mended; a machine under load may take a while.
    bool saidMended = false;
    // Up to 1500 polls of 20 ms each, about 30 seconds of waiting, but the loop ends as soon as
    // the line appears.
    for (int tick = 0; tick < 1500 && !saidMended; ++tick) {
        saidMended = ReadText(dir / "transcript.txt").find("event cable mended") != std::string::npos;
        if (!saidMended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(saidMended);
    RawLink mended;
    ASSERT_TRUE(mended.ConnectTcp(sim.Address(), sim.FramePort()));
    mended.Send(Frame('C', 1));
    EXPECT_EQ(mended.ReadFrame(1000), Frame('C', 1));
    ASSERT_EQ(sim.Stop(), 0);
    const std::string summary = ReadText(dir / "dump/summary.txt");
    EXPECT_NE(summary.find("cut at message 3 (rx 'C' t01)"), std::string::npos) << summary;
    EXPECT_NE(summary.find("cable mended"), std::string::npos) << summary;
    // Five messages were sent, but the one on the second connection is not counted: 'C', VI?, the
    // 'C' that met the cut and the 'C' after mending make 4.
    EXPECT_NE(summary.find("messages 4\n"), std::string::npos) << summary;
}

TEST_F(FaultSim, RandomFaultsNeverHitThreeAnswersInARow) {
    StartSim({"--random-faults", "7:100"});
    for (int round = 0; round < 3; ++round) {
        // Two answers hit (lost, bad checksum or after noise), then a clean one.
        for (int hit = 0; hit < 2; ++hit) {
            // Read raw, since Ask would skip the noise and show such a hit as a clean answer.
            link.Send(Frame('C', 1));
            Bytes raw = link.ReadQuiet(300);
            // A lost answer has 0 bytes, a bad sum gives 4 differing ones and noise gives more
            // than 4, so only an unharmed answer fails here.
            EXPECT_FALSE(raw.size() == 4 && raw == Frame('C', 1)) << "round " << round << " answer " << hit;
        }
        EXPECT_EQ(Ask(Frame('C', 1)), Frame('C', 1)) << "round " << round;
    }
    const std::string transcript = ReadText(dir / "transcript.txt");
    size_t hits = 0;
    for (size_t at = transcript.find("fault random:"); at != std::string::npos;
         at = transcript.find("fault random:", at + 1))
        ++hits;
    EXPECT_EQ(hits, 6u);
}

TEST_F(FaultSim, SlowAnswersStillArrive) {
    StartSim({"--answer-delay", "700"});
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Ask(Frame('C', 1), 2000), Frame('C', 1));
    // The bound leaves 50 ms of slack below the delay of 700.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(650));
}

TEST_F(FaultSim, WrongModelCodeIsReported) {
    StartSim({"--model", "0x0009", "--report-model", "0x0077"});
    ASSERT_EQ(Ask(Frame('C', 1)), Frame('C', 1));
    Bytes info = Ask(Info(1, 0, 0));
    // With 3 slots: 3 bytes of head, 4 of model code, 2, 3 times 2, 2, 3 check values of 4 bytes
    // and the sum make 30.
    ASSERT_EQ(info.size(), 30u);
    EXPECT_EQ(Be32At(info, 3) & 0xFFFF, 0x0077u);
}

TEST_F(FaultSim, ReadBackDiffersWhileTheFlashIsRight) {
    StartSim({"--corrupt-readback", "01"});
    ASSERT_EQ(Ask(Frame('C', 1)), Frame('C', 1));
    Bytes image(64, 0x5A);
    ASSERT_EQ(Ask(Frame('L', 1, Cat({{0, 0, 1}, Be32(0), Be32(63)}))), Frame('A', 1));
    ASSERT_EQ(Ask(DataFrame('P', 1, 3, 0, image)), Frame('A', 1));
    link.Send(Frame('S', 1, Cat({{0}, Be32(0), Be32(63)})));
    ASSERT_EQ(link.ReadFrame(1000), Frame('A', 1));
    Bytes data = link.ReadFrame(1000);
    // A data frame adds 11 bytes to its data: 10 up to the end of the address, and the sum.
    ASSERT_EQ(data.size(), 64u + 11u);
    EXPECT_NE(Bytes(data.begin() + 10, data.end() - 1), image);
    link.Send(Frame('A', 1));
    sim.Stop();
    // The dump shows the flash itself, so equality here proves that only the answer was altered.
    EXPECT_EQ(ReadBytes(dir / "dump/target01.bin"), image);
}

TEST_F(FaultSim, CheckValueDoesNotMatchTheFlash) {
    StartSim({"--check-mismatch", "01"});
    ASSERT_EQ(Ask(Frame('C', 1)), Frame('C', 1));
    Bytes info = Ask(Info(1, 0, 3));
    ASSERT_EQ(info.size(), 30u);
    // Offset 17 is the check value of the first slot: 3 + 4 + 2 + 6 + 2 bytes come before it.
    EXPECT_NE(Be32At(info, 17), 4u * 0xFF) << "four erased bytes sum to 0x3FC";
}

}  // namespace
