// CSerialLink on a pseudo-terminal pair of its own, reached through KESTRUNE_COMn.
#include <gtest/gtest.h>
#include "support/event_owners.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <stdlib.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "link/serial_link.h"
#include "protocol/target_protocol.h"
#include "report/error_codes.h"

namespace {

// Drives CSerialLink through a real pseudo-terminal while time runs on a virtual clock, so long
// waits can be checked to the microsecond. The fixture points KESTRUNE_COM3 at the slave end,
// which port index 2 opens; the test plays the device by reading and writing the master end. Two
// tests put CTargetProtocol on top to see how link failures reach the engine and its owner.
// ProcessName reads this process's name from the kernel, for comparison with the busy message, and
// gives an empty string if that fails.
std::string ProcessName()
{
    char name[64] = {};
    FILE* comm = std::fopen("/proc/self/comm", "r");
    if (comm && std::fgets(name, sizeof name, comm)) name[std::strcspn(name, "\n")] = '\0';
    if (comm) std::fclose(comm);
    return name;
}

class PtyPair {
public:
    PtyPair()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        // slave_ stays empty if a step fails, and SetUp asserts on that before a test uses the
        // path.
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) slave_ = ptsname(master_);
    }
    ~PtyPair()
    {
        if (master_ >= 0) close(master_);
    }
    int Master() const { return master_; }
    // The far end goes away, as when a USB adapter is pulled or socat ends.
    void HangUp()
    {
        if (master_ >= 0) close(master_);
        // Marks the descriptor as closed, so the destructor does not close the number again after
        // it may have been reused.
        master_ = -1;
    }
    const std::string& SlavePath() const { return slave_; }

    std::string ReadAvailable(int waitMs)
    {
        std::string got;
        pollfd p{master_, POLLIN, 0};
        // The first wait is the caller's; once bytes have arrived, a gap of 50 ms counts as the
        // end. One write can therefore be collected from several reads.
        while (poll(&p, 1, waitMs) > 0) {
            char buf[256];
            const ssize_t n = read(master_, buf, sizeof buf);
            // A read error, such as the one a master gives once its slave is closed, ends the
            // collection like an end of file.
            if (n <= 0) break;
            got.append(buf, size_t(n));
            waitMs = 50;
        }
        return got;
    }

private:
    int master_ = -1;
    std::string slave_;
};

class SerialLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(pty.SlavePath().empty());
        // Each test runs in its own process under ctest, so the variable is ours.
        setenv("KESTRUNE_COM3", pty.SlavePath().c_str(), 1);
    }
    void TearDown() override { unsetenv("KESTRUNE_COM3"); }

    // The master side reports the settings of its slave.
    termios SlaveSettings()
    {
        termios t{};
        EXPECT_EQ(tcgetattr(pty.Master(), &t), 0);
        return t;
    }

    PtyPair pty;
    CVirtualClock clock;
};

TEST_F(SerialLinkTest, OpensRaw8N1AtTheBaudRateAndWaitsASecond)
{
    CSerialLink link(clock);
    std::vector<uint64_t> looks;  // at the window, during the second
    link.SetWhileWaiting([&] { looks.push_back(clock.NowMicros()); });
    // Index 2 is COM3 and rate index 4 is 115200. Open advances the virtual clock by exactly one
    // second before it returns.
    ASSERT_EQ(link.Open(2, 4), 1);
    EXPECT_EQ(clock.NowMicros(), 1000000u);
    ASSERT_EQ(looks.size(), 1000u / WaitSliceMillis);
    // Each look comes after its slice has passed: the first at one slice, not at zero, and the
    // last at the full second.
    for (size_t i = 0; i < looks.size(); ++i) EXPECT_EQ(looks[i], (i + 1) * WaitSliceMillis * 1000u);
    const termios t = SlaveSettings();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
    EXPECT_EQ(cfgetispeed(&t), speed_t(B115200));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
    // Flow control would swallow 0x11 and 0x13, and ICRNL would turn 0x0D into 0x0A, so binary
    // frames need these off.
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

TEST_F(SerialLinkTest, BytesFlowBothWaysUntranslated)
{
    CSerialLink link(clock);
    ASSERT_EQ(link.Open(2, 0), 1);
    // Carriage return, line feed, XON and XOFF are in here because a terminal not in raw mode
    // would alter or consume them.
    const uint8_t frame[] = {0xAA, 0x43, 0x01, 0x0D, 0x0A, 0x11, 0x13, 0xEE};
    EXPECT_EQ(link.Write(frame, sizeof frame), 1);
    EXPECT_EQ(pty.ReadAvailable(1000), std::string(reinterpret_cast<const char*>(frame), sizeof frame));

    ASSERT_EQ(write(pty.Master(), frame, sizeof frame), ssize_t(sizeof frame));
    link.WaitReadable(1000);
    // The bytes may not be there together after the first wait, so up to 100 more short waits
    // follow before the count is checked.
    for (int k = 0; k < 100 && link.BytesWaiting() < sizeof frame; ++k) link.WaitReadable(10);
    EXPECT_EQ(link.BytesWaiting(), sizeof frame);
    uint8_t got[sizeof frame] = {};
    // A block read and single-byte reads draw on the same stream: 3 of the 8 bytes go here, and
    // the loop below takes indexes 3 to 7.
    EXPECT_EQ(link.Read(got, 3), 1);
    EXPECT_EQ(link.BytesWaiting(), sizeof frame - 3);
    for (size_t i = 3; i < sizeof frame; ++i) EXPECT_EQ(link.ReadByte(&got[i]), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), sizeof got),
              std::string(reinterpret_cast<const char*>(frame), sizeof frame));
    EXPECT_EQ(link.BytesWaiting(), 0u);
    uint8_t none = 0;
    EXPECT_EQ(link.ReadByte(&none), 0);  // nothing waits: fails instead of blocking
}

TEST_F(SerialLinkTest, PurgeDiscardsWaitingInput)
{
    CSerialLink link(clock);
    ASSERT_EQ(link.Open(2, 4), 1);
    ASSERT_EQ(write(pty.Master(), "abcdef", 6), 6);
    link.WaitReadable(1000);
    uint8_t b = 0;
    ASSERT_EQ(link.ReadByte(&b), 1);  // some of it already taken into the link's own buffer
    // Purge has to empty both places, the link's own buffer and the terminal's input queue; either
    // one left over would show in BytesWaiting.
    EXPECT_EQ(link.Purge(), 1);
    EXPECT_EQ(link.BytesWaiting(), 0u);
}

TEST_F(SerialLinkTest, InvalidIndexesLeaveAnOpenPortOpen)
{
    CSerialLink link(clock);
    // Port indexes run from 0 to 7 and rate indexes from 0 to 4, so 8 and 5 are the first values
    // past each end.
    EXPECT_EQ(link.Open(8, 0), 0);
    EXPECT_EQ(link.Open(0, 5), 0);
    EXPECT_FALSE(link.IsOpen());
    ASSERT_EQ(link.Open(2, 1), 1);
    const uint64_t opened = clock.NowMicros();
    EXPECT_EQ(link.Open(8, 0), 0);
    EXPECT_EQ(link.Open(2, 5), 0);
    EXPECT_TRUE(link.IsOpen());
    // An unmoved clock shows that the indexes are refused before the one-second wait begins.
    EXPECT_EQ(clock.NowMicros(), opened);
    const termios t = SlaveSettings();
    // Rate index 1 from the successful open is still in force.
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
}

TEST_F(SerialLinkTest, ReopenClosesFirstAndAFailedReopenLeavesItClosed)
{
    CSerialLink link(clock);
    ASSERT_EQ(link.Open(2, 0), 1);
    ASSERT_EQ(link.Open(2, 3), 1);  // its own lock does not stand in the way
    const termios t = SlaveSettings();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B57600));
    setenv("KESTRUNE_COM4", "/nonexistent/tty", 1);
    // The index is valid, so the open port is closed before the new device is tried. Its failure
    // leaves no port open, unlike an invalid index.
    EXPECT_EQ(link.Open(3, 0), 0);
    EXPECT_FALSE(link.IsOpen());
    // With nothing open, Close and Purge report 0 and no bytes wait.
    EXPECT_EQ(link.Close(), 0);
    EXPECT_EQ(link.Purge(), 0);
    EXPECT_EQ(link.BytesWaiting(), 0u);
    unsetenv("KESTRUNE_COM4");
}

TEST_F(SerialLinkTest, ASecondLinkCannotOpenAPortInUse)
{
    // Both links live in one process, so the lock must exclude within a process too; a POSIX
    // record lock, which belongs to the process, would let the second one in.
    CSerialLink first(clock), second(clock);
    ASSERT_EQ(first.Open(2, 4), 1);
    EXPECT_EQ(second.Open(2, 4), 0);
    EXPECT_FALSE(second.IsOpen());
    // The holder is this very process.
    EXPECT_EQ(second.LastError(), "COM3 (" + pty.SlavePath() + "): busy, in use by pid " + std::to_string(getpid()) +
                                      " (" + ProcessName() + ")");
    EXPECT_EQ(first.Close(), 1);
    EXPECT_EQ(first.Close(), 0);
    // Closing the first link released the lock, and the link that was refused can be used again.
    EXPECT_EQ(second.Open(2, 4), 1);
}

TEST_F(SerialLinkTest, APlainFileIsNotASerialPort)
{
    char path[] = "/tmp/kestrune_notatty_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("KESTRUNE_COM3", path, 1);
    CSerialLink link(clock);
    // Opening a regular file would succeed by itself, so the refusal has to come from a check that
    // the path is a terminal.
    EXPECT_EQ(link.Open(2, 4), 0);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.LastError(), std::string("COM3 (") + path + "): not a serial device");
    unlink(path);
}

TEST_F(SerialLinkTest, ADevicePathOpensLikeACom)
{
    CSerialLink link(clock);
    ASSERT_EQ(link.OpenDevice(pty.SlavePath(), 1), 1);
    // The cast binds the returned temporary to a reference so that its address can be taken; it
    // lives until the end of this statement.
    EXPECT_EQ(cfgetospeed(&static_cast<const termios&>(SlaveSettings())), B19200);
    EXPECT_EQ(link.LastError(), "");
    EXPECT_EQ(link.OpenDevice(pty.SlavePath(), 5), 0);  // no sixth rate; the port stays open
    EXPECT_TRUE(link.IsOpen());
}

TEST_F(SerialLinkTest, AMissingDeviceIsNamedWithTheReason)
{
    CSerialLink link(clock);
    EXPECT_EQ(link.OpenDevice("/dev/serial/by-id/usb-none-if00", 4), 0);
    // A device opened by path is named by the path alone; one opened by port index gets its COM
    // name with the path in brackets, as below.
    EXPECT_EQ(link.LastError(), "/dev/serial/by-id/usb-none-if00: no such device; kestrune-cli ports lists the serial ports of this PC");
    setenv("KESTRUNE_COM3", "/dev/ttyUSB_none", 1);
    EXPECT_EQ(link.Open(2, 4), 0);
    EXPECT_EQ(link.LastError(), "COM3 (/dev/ttyUSB_none): no such device; kestrune-cli ports lists the serial ports of this PC");
    // The engine hands the reason to its owner, who alone decides what it means.
    struct Owner : CFieldProtocolOwner {
        std::vector<std::string> reasons;
        void ShowProgress(uint8_t, const char*, int, int) override {}
        // Leaves a mark in the same list, so an error reported besides the open failure would
        // break the exact comparison at the end.
        void ReportError(int, int, int, int) override { reasons.push_back("reported"); }
        void PumpMessages() override {}
        void LinkOpenFailed(const std::string& reason) override { reasons.push_back(reason); }
    } owner;
    // Declared after the owner it points to, so the engine is destroyed first.
    CTargetProtocol engine(LinkSerial, clock);
    engine.SetOwner(&owner);
    EXPECT_EQ(engine.Open(SerialDeviceAddress("/dev/ttyUSB_none", 0)), 0);
    EXPECT_EQ(owner.reasons, std::vector<std::string>{"/dev/ttyUSB_none: no such device; kestrune-cli ports lists the serial ports of this PC"});
}

TEST_F(SerialLinkTest, AHungUpLineStillWaitsOutEveryTimeOut)
{
    // The engine over the real link: after the far end is gone nothing can be
    // read, yet each quiet gap lasts its full length.
    CTargetProtocol engine(LinkSerial, clock);
    ASSERT_EQ(engine.Open(ComPortAddress(2, 4)), 1);
    pty.HangUp();
    const uint64_t opened = clock.NowMicros();
    // A hung-up terminal polls as ready at once, so a wait that relied on poll alone would end
    // early. The full 3 s must pass here, and 1 s more for the line, making 4,000,000
    // microseconds.
    EXPECT_EQ(engine.ReceiveFrame(1, 3), RxTimeout);
    EXPECT_EQ(clock.NowMicros() - opened, 3000000u);
    EXPECT_EQ(engine.WaitForLine("RBSTART", 1), ErrTimeout);
    EXPECT_EQ(clock.NowMicros() - opened, 4000000u);
}

TEST(SerialLinkNames, DefaultDevicesFollowThePortIndex)
{
    // A variable set in the environment would replace the default device name.
    unsetenv("KESTRUNE_COM1");
    unsetenv("KESTRUNE_COM8");
    char path[64];
    CSerialLink::DevicePath(0, path, sizeof path);
    EXPECT_STREQ(path, "/dev/ttyS0");
    // Device numbers start at 0 and COM names at 1, so index 7 is ttyS7 but COM8.
    CSerialLink::DevicePath(7, path, sizeof path);
    EXPECT_STREQ(path, "/dev/ttyS7");
    EXPECT_STREQ(PortNames[7], "COM8");
    EXPECT_EQ(BaudRates[4], 115200u);
}

}  // namespace
