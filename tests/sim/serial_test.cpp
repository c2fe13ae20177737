// kestrune-sim over its pseudo-terminal: text commands, the notional line
// speed, routes and the strict checks of received frames.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sim_harness.h"

namespace {

using namespace std::chrono_literals;

class SerialSim : public ::testing::Test {
protected:
    // The simulated reboot is set to 200 ms so that Reboot can wait it out with a fixed pause.
    void StartSim(std::vector<std::string> extra) {
        std::vector<std::string> args{"--reboot-ms", "200", "--transcript", dir / "transcript.txt", "--dump", dir / "dump"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sim.Start(args));
        ASSERT_FALSE(sim.SerialPath().empty());
        ASSERT_TRUE(line.OpenSerial(sim.SerialPath(), 9600));
    }
    // The caller supplies the closing CR. The answer includes its own CR, and silence gives an
    // empty string.
    std::string Text(const std::string& command) {
        line.Send(command);
        return line.ReadUntil("\r", 1500);
    }
    // k is the number of slots the product has. It only matters for 'I' answers, whose length
    // depends on it.
    Bytes Ask(const Bytes& frame, int k = 3) {
        line.Send(frame);
        return line.ReadFrame(1500, k);
    }
    void Reboot(const std::string& command) {
        ASSERT_EQ(Text(command), "RBSTART OK\r");
        // Twice the 200 ms given in StartSim, so the product is up again before the next command.
        std::this_thread::sleep_for(400ms);
    }
    // This ends the simulator, so it has to come after the last exchange of a test.
    std::string Summary() {
        sim.Stop();
        return ReadText(dir / "dump/summary.txt");
    }

    TempDir dir;
    SimProcess sim;
    RawLink line;
};

TEST_F(SerialSim, VersionAnswerHasShortAndLongRecords) {
    // Target 01 has a short version, 02 a pair of 20-character texts whose quotes keep the spaces,
    // 03 is switched off and 10 has only a number. In the answer 03 is missing and 10 appears in
    // hexadecimal as 0A.
    std::string scenario =
        "[target 01]\nvi = 0123\n"
        "[target 02]\nvi_primary = \"ABCDEFGHIJKLMNOPQRST\"\nvi_secondary = \"  second version  2 \"\n"
        "[target 03]\nvi = off\n"
        "[target 10]\nversion = 0x0456\n";
    WriteBytes(dir / "product.ini", Bytes(scenario.begin(), scenario.end()));
    StartSim({"--scenario", dir / "product.ini"});
    EXPECT_EQ(Text("VI?\r"), "VI01:0123;02:ABCDEFGHIJKLMNOPQRST,  second version  2 ;0A:0456;\r");
}

TEST_F(SerialSim, RebootsAreAnsweredAndListedInOrder) {
    StartSim({});
    Reboot("RBUPDATE\r");
    EXPECT_EQ(Ask(Frame('C', 1)), Frame('C', 1));
    Reboot("RBNORM\r");
    // Back in normal mode: frames are not served any more.
    EXPECT_TRUE(Ask(Frame('C', 1)).empty());
    Reboot("RBINIT\r");
    std::string summary = Summary();
    EXPECT_EQ(LinesStartingWith(summary, "RB"), (std::vector<std::string>{"RBUPDATE", "RBNORM", "RBINIT"}));
    // After RBINIT the product is in normal mode, and its link leads to target 01.
    EXPECT_EQ(LinesStartingWith(summary, "mode"), std::vector<std::string>{"mode normal routed 01"});
}

TEST_F(SerialSim, ProductWithoutTextAnswersIsSilentButStillUpdatableInUpdateMode) {
    StartSim({"--no-text-answer"});
    EXPECT_EQ(Text("RBUPDATE\r"), "");
    EXPECT_TRUE(Ask(Frame('C', 1)).empty()) << "a text command that is not obeyed must not reboot";
    sim.Stop();

    // A second simulator starts directly in update mode, since no text command could bring a
    // silent product there.
    SimProcess second;
    ASSERT_TRUE(second.Start({"--no-text-answer", "--update-mode"}));
    RawLink other;
    ASSERT_TRUE(other.OpenSerial(second.SerialPath(), 9600));
    other.Send(Frame('C', 1));
    EXPECT_EQ(other.ReadFrame(1500), Frame('C', 1));
}

TEST_F(SerialSim, SpeedChangeAnswersAtTheOldSpeedThenFollowsTheToolsPort) {
    StartSim({"--update-mode"});
    EXPECT_EQ(Ask(Frame('C', 1)), Frame('C', 1));
    // The acknowledgement can still be read at 9600. Only after it does the product expect the new
    // speed, which the rest of the test shows to be 115200.
    EXPECT_EQ(Ask(Frame('U', 1, {4, 0})), Frame('A', 1));
    // Still at 9600 bps on the tool's side: the product hears garbage.
    EXPECT_TRUE(Ask(Frame('C', 1)).empty());
    ASSERT_TRUE(line.SetSpeed(115200));
    EXPECT_EQ(Ask(Frame('C', 1)), Frame('C', 1));
    EXPECT_NE(ReadText(dir / "transcript.txt").find("garbled"), std::string::npos);
}

TEST_F(SerialSim, SpeedCheckCanBeSwitchedOff) {
    StartSim({"--update-mode", "--no-speed-check"});
    EXPECT_EQ(Ask(Frame('C', 1)), Frame('C', 1));
    EXPECT_EQ(Ask(Frame('U', 1, {4, 0})), Frame('A', 1));
    // The port was never moved from 9600, yet the frame is answered because the speeds are no
    // longer compared.
    EXPECT_EQ(Ask(Frame('C', 1)), Frame('C', 1));
}

TEST_F(SerialSim, TextAtAnotherSpeedThanNineThousandSixHundredIsNotHeardInNormalMode) {
    StartSim({});
    ASSERT_TRUE(line.SetSpeed(115200));
    EXPECT_EQ(Text("VI?\r"), "");
    ASSERT_TRUE(line.SetSpeed(9600));
    // Only the start is compared, as this test does not set the versions that follow. An empty
    // answer would fail here too.
    EXPECT_EQ(Text("VI?\r").substr(0, 2), "VI");
}

TEST_F(SerialSim, InformationFrameHasTwelvePlusSixKBytes) {
    // The bytes add up to 256, which does not fit in eight bits, so the check value must be a
    // wider sum. Four bytes from 0x100 end at 0x103, and that last address is included in the
    // range.
    Bytes image{1, 2, 3, 250};
    WriteBytes(dir / "image.bin", image);
    std::string scenario =
        "[product]\nmodel = 0x0009\ncode_high = 0x1200\nword_a = 0x0A0B\nword_b = 0x0C0D\nslots = 5\n"
        "[target 01]\nversion = 0x0102\nimage = " + (dir / "image.bin") + "\nimage_address = 0x100\n"
        "[target 04]\nversion = 0x0405\n";
    WriteBytes(dir / "product.ini", Bytes(scenario.begin(), scenario.end()));
    StartSim({"--scenario", dir / "product.ini", "--update-mode"});
    ASSERT_EQ(Ask(Frame('C', 1)), Frame('C', 1));
    Bytes info = Ask(Frame('I', 1, Cat({Be32(0x100), Be32(0x103)})), 5);
    // Twelve fixed bytes are the three of the frame head, a 4-byte number, two 2-byte words and
    // the frame sum. Each slot adds a 2-byte version and a 4-byte check value, so five slots give
    // 12 + 30 = 42.
    ASSERT_EQ(info.size(), 12u + 6u * 5u);
    // code_high and model join into 0x12000009. Only slots 1 and 4 have a target, so the other
    // versions are zero, and only the target that was asked fills in its check value.
    Bytes expected = Frame('I', 1, Cat({Be32(0x12000009), {0x0A, 0x0B},
                                        {0x01, 0x02, 0, 0, 0, 0, 0x04, 0x05, 0, 0},   // slots 1-5
                                        {0x0C, 0x0D},
                                        Be32(1 + 2 + 3 + 250), Be32(0), Be32(0), Be32(0), Be32(0)}));
    EXPECT_EQ(info, expected);
    // A range that ends before it starts is refused by the target.
    EXPECT_EQ(Ask(Frame('I', 1, Cat({Be32(0x200), Be32(0x100)})), 5), Frame('E', 1, {0xE4}));
}

TEST_F(SerialSim, SwitchFollowsTheRoutesAndTheNewTargetMustBeConnected) {
    std::string scenario = "[target 01]\nroutes = 02\n[target 02]\nroutes = 04\n[target 04]\n";
    WriteBytes(dir / "product.ini", Bytes(scenario.begin(), scenario.end()));
    StartSim({"--scenario", dir / "product.ini", "--update-mode"});
    ASSERT_EQ(Ask(Frame('C', 1)), Frame('C', 1));

    struct Refused { uint8_t next, linkByte; };
    // In turn: link byte 1 on a serial link, a target that 01 has no direct route to, one that
    // does not exist in the scenario, and a number above 20.
    for (Refused r : {Refused{2, 1}, Refused{4, 0}, Refused{3, 0}, Refused{21, 0}}) {
        SCOPED_TRACE(testing::Message() << "next " << int(r.next) << " link byte " << int(r.linkByte));
        EXPECT_EQ(Ask(Frame('X', 1, {r.next, r.linkByte})), Frame('E', 1, {0xE1}));
    }
    EXPECT_EQ(Ask(Frame('X', 1, {2, 0})), Frame('A', 1));
    // The link now reaches 02: 01 hears only its switch and connect commands.
    EXPECT_TRUE(Ask(Frame('I', 1, Cat({Be32(0), Be32(0)}))).empty());
    // The switch alone is not enough: 02 answers with error E0 until it has received its own 'C'.
    EXPECT_EQ(Ask(Frame('I', 2, Cat({Be32(0), Be32(0)}))), Frame('E', 2, {0xE0}));
    EXPECT_EQ(Ask(Frame('C', 2)), Frame('C', 2));
    EXPECT_EQ(Ask(Frame('X', 2, {4, 0})), Frame('A', 2));
    EXPECT_EQ(Ask(Frame('C', 4)), Frame('C', 4));
    // From anywhere, target 01 can route the link again.
    EXPECT_EQ(Ask(Frame('X', 1, {2, 0})), Frame('A', 1));
    // Only the three accepted switches are listed, not the four refused ones.
    EXPECT_EQ(LinesStartingWith(Summary(), "switch"),
              (std::vector<std::string>{"switch 01>02", "switch 02>04", "switch 01>02"}));
}

TEST_F(SerialSim, DamagedFramesAreRecordedAndAnsweredAsATargetWould) {
    StartSim({"--update-mode"});
    ASSERT_EQ(Ask(Frame('C', 1)), Frame('C', 1));
    Bytes badSum = Frame('I', 1, Cat({Be32(0), Be32(0)}));
    // Inverting every bit of the sum is certain to make it wrong while the rest of the frame stays
    // valid.
    badSum.back() ^= 0xFF;
    EXPECT_EQ(Ask(badSum), Frame('N', 1));
    EXPECT_TRUE(Ask(Frame('C', 9)).empty()) << "a target the link does not reach stays silent";
    EXPECT_TRUE(Ask(Frame('Z', 1)).empty());
    // Noise before a frame does not hide it.
    EXPECT_EQ(Ask(Cat({{0x12, 0x34}, Frame('C', 1)})), Frame('C', 1));
    std::string summary = Summary();
    EXPECT_NE(summary.find("violations 3"), std::string::npos) << summary;
}

TEST_F(SerialSim, ToolMayCloseAndReopenItsEnd) {
    StartSim({"--update-mode", "--link", dir / "com1"});
    ASSERT_EQ(Ask(Frame('C', 1)), Frame('C', 1));
    line.Close();
    // Reopened through the link name, which must still lead to the pseudo-terminal after the tool
    // closed its end.
    ASSERT_TRUE(line.OpenSerial(dir / "com1", 9600));
    EXPECT_EQ(Ask(Frame('C', 1)), Frame('C', 1));
}

}  // namespace
