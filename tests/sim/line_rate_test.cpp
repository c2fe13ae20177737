// kestrune-sim --line-rate: bytes that take their line time still arrive
// whole and in order both ways, across a speed change, so a serial run
// through it works as through the plain pseudo-terminal.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/clock.h"
#include "protocol/target_protocol.h"
#include "sim_harness.h"

namespace {

// Passes serial traffic through a kestrune-sim line that takes real line time, once as a full
// write and read-back across a speed change and once as a single connect frame. The speed is
// agreed at index 0 first; then the port is closed and reopened at index 4 before the image is
// sent. The device name must be in the environment before the port is opened.
TEST(LineRateSim, AnUpdateAcrossASpeedChangeWritesAndReadsBackTheImage) {
    TempDir dir;
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--line-rate", "--update-mode", "--erase-ms", "0", "--link", dir / "com2", "--dump",
                           dir / "dump", "--transcript", dir / "t.txt"}));
    setenv("KESTRUNE_COM2", (dir / "com2").c_str(), 1);
    CTargetProtocol serial(LinkSerial, RealClock());
    ASSERT_EQ(serial.Open(ComPortAddress(1, 0)), 1);                      // 9600 bps
    ASSERT_EQ(serial.ConnectTarget(1, 5), 1);
    ASSERT_EQ(serial.ChangeBaudRate(1, 4), 1);
    serial.Close();
    ASSERT_EQ(serial.Open(ComPortAddress(1, 4)), 1);                      // 115200 bps
    ASSERT_EQ(serial.RequestInfo(1, 0, 0, 3), 1);

    Bytes image(5000);
    // 7 is odd, so any 256 bytes in a row are all different and a lost or swapped byte shows.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_EQ(serial.WriteImage(1, 0x0102, 0, 0x1FFF, image.data(), static_cast<uint32_t>(image.size())), 1);
    std::vector<uint8_t> buffer(2097152);
    uint32_t count = 0;
    // The declared range holds 8192 bytes, but only the 5000 written are read, 0 to 4999.
    ASSERT_EQ(serial.ReadBack(1, 0, 4999, buffer.data(), &count), 1);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + count), image);
    serial.Close();
    sim.Stop();
    EXPECT_NE(ReadText(dir / "dump/summary.txt").find("violations 0"), std::string::npos);
}

TEST(LineRateSim, TheScenarioKeyIsTakenAndTheLineAnswers) {
    TempDir dir;
    const std::string scenario = "[product]\nline_rate = on\nupdate_mode = on\n";
    // The simulator is given this file at its start, so it must be written first.
    WriteBytes(dir / "product.ini", Bytes(scenario.begin(), scenario.end()));
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--scenario", dir / "product.ini"}));
    RawLink line;
    ASSERT_TRUE(line.OpenSerial(sim.SerialPath(), 9600));
    line.Send(Frame('C', 1));
    EXPECT_EQ(line.ReadFrame(1500), Frame('C', 1));
}

}  // namespace
