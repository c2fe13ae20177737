// CUdpSocket on real loopback sockets: the server port, the transfer ID fixed
// by the module's first datagram, strangers and other hosts.
#include <gtest/gtest.h>
#include <netdb.h>
#include <poll.h>

#include <string>

#include "link/udp_socket.h"
#include "loopback.h"

namespace {

// One of the module's ports, as a plain socket.
struct PeerPort {
    PeerPort(const std::string& address, uint16_t wanted = 0) { fd = BindUdp(address, wanted, &port); }
    ~PeerPort()
    {
        if (fd >= 0) close(fd);
    }
    // The datagram waiting within one second, as text; its source in *from.
    std::string Receive(sockaddr_in* from = nullptr)
    {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 1000) != 1) return "<none>";
        char buffer[600];
        sockaddr_in source{};
        socklen_t length = sizeof source;
        ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&source), &length);
        if (from) *from = source;
        return n < 0 ? "<failed>" : std::string(buffer, size_t(n));
    }
    void SendTo(const sockaddr_in& to, const std::string& text)
    {
        sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    int fd = -1;
    uint16_t port = 0;
};

class CNoTftpService : public CUdpSocket {
protected:
    uint16_t ServicePort() override { return 0; }
};

std::string Received(CUdpSocket& socket)
{
    socket.WaitReadable(1000);   // ends as soon as the datagram is there
    if (!socket.IsReadable()) return "<none>";
    uint8_t buffer[MaxTftpPacket];
    uint32_t n = socket.ReceiveFrom(buffer, sizeof buffer);
    return n == 0 ? "<refused>" : std::string(reinterpret_cast<char*>(buffer), n);
}

const uint8_t* Bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

}  // namespace

TEST(UdpSocket, ServerPortComesFromTheServicesDatabase)
{
    const servent* entry = getservbyname("tftp", "udp");
    if (entry == nullptr) GTEST_SKIP() << "no tftp entry in the services database";
    CUdpSocket socket;
    ASSERT_EQ(1, socket.Open(OwnLoopbackAddress()));
    EXPECT_EQ(ntohs(uint16_t(entry->s_port)), socket.ServerPort());
    EXPECT_EQ(0, socket.TransferId());
}

TEST(UdpSocket, OpenFailsWithoutTftpServiceOrWithABadAddress)
{
    CNoTftpService noService;
    EXPECT_EQ(0, noService.Open(OwnLoopbackAddress()));
    EXPECT_EQ(0, noService.SendTo(Bytes("x"), 1));   // nothing was opened

    CUdpSocket socket;
    socket.SetServerPortOverride(4000);
    EXPECT_EQ(0, socket.Open("192.168.0"));
    EXPECT_EQ(0, socket.Open("not an address"));
    EXPECT_EQ(0, socket.Open(std::string(80, '1')));
}

TEST(UdpSocket, FirstDatagramFromTheModuleFixesTheTransferId)
{
    const std::string module = OwnLoopbackAddress();
    PeerPort server(module);
    PeerPort transfer(module);
    PeerPort stranger(module);
    PeerPort otherHost(OwnLoopbackAddress(1));
    ASSERT_GE(server.fd, 0);
    ASSERT_GE(otherHost.fd, 0);

    CUdpSocket socket;
    socket.SetServerPortOverride(server.port);
    ASSERT_EQ(1, socket.Open(module));
    EXPECT_EQ(0, socket.IsReadable());

    sockaddr_in client{};
    ASSERT_EQ(1, socket.SendTo(Bytes("request"), 7));
    EXPECT_EQ("request", server.Receive(&client));

    // Another host is not the module: refused, and it fixes nothing.
    otherHost.SendTo(client, "other");
    EXPECT_EQ("<refused>", Received(socket));
    EXPECT_EQ(DatagramOrigin::OtherAddress, socket.LastOrigin());
    EXPECT_EQ(0, socket.TransferId());

    transfer.SendTo(client, "ack0");
    EXPECT_EQ("ack0", Received(socket));
    EXPECT_EQ(DatagramOrigin::ModuleAddress, socket.LastOrigin());
    EXPECT_EQ(transfer.port, socket.TransferId());
    EXPECT_EQ(1, socket.CheckTransferId());

    ASSERT_EQ(1, socket.SendTo(Bytes("data1"), 5));
    EXPECT_EQ("data1", transfer.Receive());

    // A stranger on the module's address: answered at its own port, and the
    // transfer stays where it was.
    stranger.SendTo(client, "ack1");
    EXPECT_EQ("ack1", Received(socket));
    EXPECT_EQ(0, socket.CheckTransferId());
    ASSERT_EQ(1, socket.SendToSourceOfLast(Bytes("error5"), 6));
    EXPECT_EQ("error5", stranger.Receive());
    ASSERT_EQ(1, socket.SendTo(Bytes("data1"), 5));
    EXPECT_EQ("data1", transfer.Receive());

    transfer.SendTo(client, "ack1");
    EXPECT_EQ("ack1", Received(socket));
    EXPECT_EQ(1, socket.CheckTransferId());

    // A new Open is a new transfer: back to the server port.
    ASSERT_EQ(1, socket.Open(module));
    EXPECT_EQ(0, socket.TransferId());
    ASSERT_EQ(1, socket.SendTo(Bytes("again"), 5));
    EXPECT_EQ("again", server.Receive());

    socket.Close();
    socket.Close();   // closing a closed socket does nothing
    EXPECT_EQ(0, socket.SendTo(Bytes("x"), 1));
    EXPECT_EQ(0, socket.IsReadable());
}
