// One address type and one baud-rate table for every link.
#include <gtest/gtest.h>

#include "link/baud_rates.h"
#include "link/serial_link.h"
#include "link/tcp_link.h"
#include "platform/clock.h"

namespace {

// Checks that a link turns down an address of the other kind with a reason in LastError, and that
// list texts and option values agree with BaudRates.
TEST(LinkAddress, ALinkOpensOnlyAddressesOfItsKind)
{
    CSerialLink serial(RealClock());
    EXPECT_EQ(serial.Open(TcpAddress("127.0.0.1", 23)), 0);
    EXPECT_NE(serial.LastError().find("network address"), std::string::npos);
    EXPECT_EQ(serial.Traits().kind, LinkSerial);

    CTcpLink tcp;
    EXPECT_EQ(tcp.Open(ComPortAddress(0, 4)), 0);
    EXPECT_NE(tcp.LastError().find("serial port"), std::string::npos);
    EXPECT_FALSE(tcp.IsConnected());
    EXPECT_EQ(tcp.Traits().kind, LinkTcp);
}

TEST(BaudRates, TheListTextsAndTheOptionValuesComeFromTheOneTable)
{
    const char* const listTexts[SerialBaudCount] = {"  9600bps", " 19200bps", " 38400bps", " 57600bps", "115200bps"};
    for (uint8_t b = 0; b < SerialBaudCount; ++b) {
        EXPECT_EQ(BaudRateListText(b), listTexts[b]);
        EXPECT_EQ(BaudIndexOfRate(std::to_string(BaudRates[b])), b);
    }
    // One past the last index gives an empty text instead of a read beyond the table.
    EXPECT_EQ(BaudRateListText(SerialBaudCount), "");
    // The whole text must match: a shortened 57600, a trailing blank and a leading zero all fail,
    // as does a rate the table lacks.
    for (const char* notARate : {"", "5760", "115200 ", "0115200", "230400"}) EXPECT_EQ(BaudIndexOfRate(notARate), -1);
}

}  // namespace
