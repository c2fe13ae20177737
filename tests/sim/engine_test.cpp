// The real protocol engine against kestrune-sim: what one says, the other
// takes, byte for byte, with the real clock.
#include <gtest/gtest.h>
#include "support/event_owners.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "protocol/target_protocol.h"
#include "sim_harness.h"

namespace {

// Runs the protocol engine against a kestrune-sim process over loopback TCP and over a serial
// link, and compares what the engine returns with what the simulator writes to disk. Each test
// starts the simulator with its options, opens a channel and connects a target before it asks for
// anything else on the frame channel. Dumps are read after the simulator has been stopped. A
// recording owner collects the engine's error reports, so a test can demand none or check the code
// and step of a single one.
struct Report { int target, code, step, progress; };

class RecordingOwner : public CFieldProtocolOwner {
public:
    void ShowProgress(uint8_t, const char*, int, int) override {}
    void ReportError(int targetId, int errorCode, int step, int progress) override {
        reports.push_back({targetId, errorCode, step, progress});
    }
    void PumpMessages() override {}
    std::vector<Report> reports;
};

class EngineAgainstSim : public ::testing::Test {
protected:
    void StartSim(std::vector<std::string> extra) {
        // The fixed options come first and those of the test are appended. The times are real
        // milliseconds, kept short because these tests run on the real clock.
        std::vector<std::string> args{"--address", OwnLoopbackAddress(), "--reboot-ms", "300", "--erase-ms", "50",
                                      "--dump", dir / "dump", "--transcript", dir / "t.txt", "--targets", "01,02,03", "--target", "01:vi=0123"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sim.Start(args));
        engine.SetOwner(&owner);
    }
    Bytes Image(size_t n) {
        Bytes b(n);
        // The first term repeats every 256 bytes, so i >> 9 adds one for each 512-byte block: byte
        // 0 is 0, byte 512 is (1536 + 1) & 0xFF = 1. A block written to the wrong place therefore
        // shows.
        for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 3 + (i >> 9));
        return b;
    }

    TempDir dir;
    SimProcess sim;
    // Declared before the engine, which is given its address, so it is destroyed after the engine.
    RecordingOwner owner;
    CTargetProtocol engine{LinkTcp, RealClock()};
    // ReadParameters and ReadBack are passed no buffer size, so the buffer has to be large enough
    // for whatever they deliver.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(2097152);
};

TEST_F(EngineAgainstSim, NetworkRunFromVersionsToParameters) {
    StartSim({});
    ASSERT_EQ(engine.Open(TcpAddress(sim.Address(), static_cast<uint16_t>(sim.TextPort()))), 1);
    ASSERT_EQ(engine.InquireVersions(), 1);
    ASSERT_EQ(engine.ParseVersionAnswer(), 1);
    EXPECT_STREQ(engine.Versions().primary[0], "0123");
    ASSERT_EQ(engine.RebootToUpdateMode(), 1);
    engine.Close();
    // The simulator was started with a reboot time of 300 ms; opening the frame port earlier could
    // meet a product that is still restarting.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    ASSERT_EQ(engine.Open(TcpAddress(sim.Address(), static_cast<uint16_t>(sim.FramePort()))), 1);
    ASSERT_EQ(engine.ConnectTarget(1, 5), 1);
    ASSERT_EQ(engine.RequestInfo(1, 0, 0, 3), 1);
    EXPECT_EQ(engine.ParseInfo(3).code & 0xFFFF, 0x0009u);

    uint32_t start = 0, end = 0, count = 0;
    ASSERT_EQ(engine.ReadParameters(&start, &end, buffer.data(), &count), 1);
    EXPECT_EQ(start, 0x1000u);
    EXPECT_EQ(end, 0x17FFu);
    // The end address belongs to the block: 0x17FF - 0x1000 + 1 = 0x800 = 2048.
    EXPECT_EQ(count, 2048u);
    buffer[0] ^= 0xFF;   // a changed block goes back
    // A copy is needed because ReadBack later overwrites the same buffer, and the dump is compared
    // at the very end.
    Bytes parameters(buffer.begin(), buffer.begin() + count);
    ASSERT_EQ(engine.WriteParameters(start, end, buffer.data(), count), 1);

    // The expected value is 0 here, while the neighbouring calls return 1.
    ASSERT_EQ(engine.SwitchTarget(1, 3, 1), 0);
    ASSERT_EQ(engine.ConnectTarget(3, 5), 1);
    Bytes image = Image(3000);
    ASSERT_EQ(engine.WriteImage(3, 0x0203, 0x4000, 0x4FFF, image.data(), static_cast<uint32_t>(image.size())), 1);
    // The declared range has room for 4096 bytes but the image has 3000, so the last address read
    // is 0x4000 + 2999.
    ASSERT_EQ(engine.ReadBack(3, 0x4000, 0x4000 + 2999, buffer.data(), &count), 1);
    EXPECT_EQ(count, 3000u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + count), image);
    EXPECT_TRUE(owner.reports.empty());
    engine.Close();
    sim.Stop();
    EXPECT_EQ(ReadBytes(dir / "dump/target03.bin"), image);
    EXPECT_EQ(ReadBytes(dir / "dump/parameter.bin"), parameters);
    EXPECT_NE(ReadText(dir / "dump/summary.txt").find("violations 0"), std::string::npos);
}

TEST_F(EngineAgainstSim, LostAnswersAreCoveredByTheEnginesResends) {
    // Loses the first answer to an "L" frame and the first to an "A" frame, one in the write and
    // one in the read-back.
    StartSim({"--update-mode", "--drop", "L:1", "--drop", "A:1"});
    ASSERT_EQ(engine.Open(TcpAddress(sim.Address(), static_cast<uint16_t>(sim.FramePort()))), 1);
    ASSERT_EQ(engine.ConnectTarget(1, 5), 1);
    Bytes image = Image(2048);
    ASSERT_EQ(engine.WriteImage(1, 1, 0, 0x7FF, image.data(), 2048), 1);
    uint32_t count = 0;
    ASSERT_EQ(engine.ReadBack(1, 0, 0x7FF, buffer.data(), &count), 1);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + count), image);
    sim.Stop();
    EXPECT_EQ(ReadBytes(dir / "dump/target01.bin"), image);
}

TEST_F(EngineAgainstSim, TargetErrorEndsTheWriteWithItsCode) {
    StartSim({"--update-mode", "--error", "P:E8"});
    ASSERT_EQ(engine.Open(TcpAddress(sim.Address(), static_cast<uint16_t>(sim.FramePort()))), 1);
    ASSERT_EQ(engine.ConnectTarget(1, 5), 1);
    Bytes image = Image(2048);
    EXPECT_EQ(engine.WriteImage(1, 1, 0, 0x7FF, image.data(), 2048), 0);
    // Two codes are kept apart: this is the byte the target sent, while the owner's report carries
    // the engine's 0xE1.
    EXPECT_EQ(engine.LastTargetError(), 0xE8);
    ASSERT_EQ(owner.reports.size(), 1u);
    EXPECT_EQ(owner.reports[0].code, 0xE1);
    EXPECT_EQ(owner.reports[0].step, 5);
}

TEST_F(EngineAgainstSim, SerialEngineRaisesTheSpeedAndReconnects) {
    ASSERT_TRUE(sim.Start({"--update-mode", "--link", dir / "com1"}));
    // Port index 0 is looked up under this name, so it must be set before Open.
    setenv("KESTRUNE_COM1", (dir / "com1").c_str(), 1);
    CTargetProtocol serial(LinkSerial, RealClock());
    serial.SetOwner(&owner);
    ASSERT_EQ(serial.Open(ComPortAddress(0, 0)), 1);
    ASSERT_EQ(serial.ConnectTarget(1, 5), 1);
    ASSERT_EQ(serial.ChangeBaudRate(1, 4), 1);
    serial.Close();
    ASSERT_EQ(serial.Open(ComPortAddress(0, 4)), 1);
    // The test makes no second ConnectTarget call: target 01 must still answer after the port was
    // closed and reopened at index 4.
    ASSERT_EQ(serial.RequestInfo(1, 0, 0, 3), 1);
    EXPECT_TRUE(owner.reports.empty());
}

}  // namespace
