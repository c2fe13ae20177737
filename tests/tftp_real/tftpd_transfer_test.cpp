// The real TFTP client (CUdpSocket + CTftpSession on the real clock) writing
// files to Debian's tftpd-hpa on a loopback address of this process's own.
#include <gtest/gtest.h>
#include "support/event_owners.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "link/udp_socket.h"
#include "loopback.h"
#include "platform/clock.h"
#include "protocol/protocol_owner.h"
#include "tftpd_server.h"
#include "update/tftp_session.h"

namespace {

// Sends files of several sizes through the real client to a running server and compares the stored
// bytes with those sent, then checks that a refusal by the server ends the transfer. The server
// has to start first: its port is known only then, and it is given to the socket before the
// session takes the socket over. Progress and errors come back through an owner object, which the
// tests read after SendFile returns.
class CReportCounter : public CFieldProtocolOwner {
public:
    void ShowProgress(uint8_t, const char*, int, int percent) override { lastPercent = percent; }
    void ReportError(int, int errorCode, int, int) override { lastError = errorCode; ++reports; }
    void PumpMessages() override {}
    int lastPercent = -1;
    int lastError = 0;
    int reports = 0;
};

// The bytes depend on size alone, so a failing case can be repeated with the same contents. Each
// byte is bits 16 to 23 of the next generator state; size 0 gives an empty vector.
std::vector<uint8_t> Image(uint32_t size)
{
    std::vector<uint8_t> bytes(size);
    uint32_t x = 0x12345678u ^ size;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return bytes;
}


// A macro and not a function, because GTEST_SKIP and FAIL return from the function they stand in.
// In SetUp, either one also keeps the test body from running.
#define START_TFTPD_OR_SKIP(server, ...)                                          \
    do {                                                                      \
        if ((server).Start(__VA_ARGS__) != 1) {                               \
            if (!(server).NotHere().empty()) GTEST_SKIP() << (server).NotHere(); \
            FAIL() << (server).Problem();                                     \
        }                                                                     \
    } while (0)

class TftpdTransfer : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override
    {
        address = OwnLoopbackAddress();
        START_TFTPD_OR_SKIP(server, address);
    }

    std::string address;
    CTftpdServer server;
};

}  // namespace

TEST_P(TftpdTransfer, FileArrivesByteExact)
{
    const uint32_t size = GetParam();
    std::vector<uint8_t> image = Image(size);

    auto socket = std::make_unique<CUdpSocket>();
    socket->SetServerPortOverride(server.Port());
    CTftpSession session(std::move(socket), RealClock());
    CReportCounter owner;
    session.SetOwner(&owner);

    char name[32];
    // The low 16 bits of the size in hex: 511 gives NET_01FF.bcd. 2097152 is 0x200000 and gives
    // NET_0000.bcd, as size 0 does, but each case has a server object of its own.
    std::snprintf(name, sizeof name, "NET_%04X.bcd", unsigned(size & 0xFFFF));
    ASSERT_EQ(1, session.Open(address));
    ASSERT_EQ(1, session.SendFile(9, 3, name, image.data(), size));
    session.Close();

    EXPECT_EQ(0, owner.reports);
    EXPECT_EQ(100, owner.lastPercent);
    std::vector<uint8_t> received;
    ASSERT_TRUE(server.ReadReceived(name, &received));
    EXPECT_EQ(size, received.size());
    EXPECT_TRUE(image == received) << "contents differ";
}

// TFTP ends a file with a block shorter than 512 bytes: 511 is one short block, 512 needs an empty
// block after the full one, and 2097152 is 4096 full blocks and an empty one.
INSTANTIATE_TEST_SUITE_P(Sizes, TftpdTransfer, ::testing::Values(0u, 511u, 512u, 1000u, 2097152u));

TEST(TftpdRefusal, ServerErrorEndsTheTransferWithTargetError)
{
    // A server that may not create files answers the write request with an
    // ERROR packet: the transfer ends at once, not after a time-out.
    std::string address = OwnLoopbackAddress();
    CTftpdServer server;
    START_TFTPD_OR_SKIP(server, address, false);

    auto socket = std::make_unique<CUdpSocket>();
    socket->SetServerPortOverride(server.Port());
    CTftpSession session(std::move(socket), RealClock());
    CReportCounter owner;
    session.SetOwner(&owner);
    uint8_t byte = 1;
    ASSERT_EQ(1, session.Open(address));
    EXPECT_EQ(0, session.SendFile(9, 3, "NET_0123.bcd", &byte, 1));
    EXPECT_EQ(1, owner.reports);
    EXPECT_EQ(0xE1, owner.lastError);
}
