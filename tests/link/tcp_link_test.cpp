// CTcpLink against a loopback listener on an ephemeral port of its own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>
#include <string>

#include "link/tcp_link.h"
#include "platform/clock.h"
#include "protocol/target_protocol.h"

namespace {

// Runs CTcpLink against a real loopback socket in a single thread, with Listener as the far end. A
// test connects first and accepts afterwards, then exchanges bytes through the accepted peer. The
// cases cover refused, malformed and unanswered connects, whole and partial transfers, and how a
// close by the peer shows up in the link and in CTargetProtocol above it. Time is real here, so
// waits are bounded by short polls.
class Listener {
public:
    Listener()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still zero in the address, so the system picks a free one; getsockname reads
        // it back below.
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // The system completes handshakes for queued connections, so Connect can succeed before
        // Accept is called and no second thread is needed.
        listen(fd_, 4);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Listener()
    {
        if (peer_ >= 0) close(peer_);
        close(fd_);
    }
    uint16_t Port() const { return port_; }
    int Accept()
    {
        peer_ = accept(fd_, nullptr, nullptr);
        return peer_;
    }
    void Send(const std::string& bytes) { ASSERT_EQ(send(peer_, bytes.data(), bytes.size(), 0), ssize_t(bytes.size())); }
    std::string Receive(size_t want)
    {
        std::string got;
        // TCP keeps no message boundaries, so a frame may arrive in pieces. Two seconds of
        // silence, an error or a close ends the loop, and the caller gets the shorter string.
        while (got.size() < want) {
            char buf[2048];
            pollfd p{peer_, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) break;
            const ssize_t n = recv(peer_, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
        return got;
    }
    void ClosePeer()
    {
        close(peer_);
        peer_ = -1;
    }

private:
    int fd_ = -1;
    int peer_ = -1;
    uint16_t port_ = 0;
};

// Waits (really) until the link reports something to read.
bool WaitUntilReadable(CTcpLink& link)
{
    // 200 rounds of 10 ms give up after about two seconds.
    for (int k = 0; k < 200; ++k) {
        if (link.IsReadable()) return true;
        link.WaitReadable(10);
    }
    return false;
}

TEST(TcpLink, RefusedConnectThenCloseTwice)
{
    uint16_t port;
    {
        // The inner scope closes the listener, leaving a port number that was just valid but has
        // nobody listening, so the connect is refused at once.
        Listener gone;
        port = gone.Port();
    }
    CTcpLink link;
    EXPECT_EQ(link.Connect("127.0.0.1", port), 0);
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(link.LastError(), "connection refused by 127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(link.Close(), 0);
    EXPECT_EQ(link.Close(), 0);
    EXPECT_EQ(link.IsReadable(), 0);
    const uint8_t b = 1;
    EXPECT_EQ(link.Send(&b, 1), 0);
}

TEST(TcpLink, OnlyDottedDecimalAddressesConnect)
{
    Listener listener;
    CTcpLink link;
    // Looser parsers such as inet_aton take 127.1 and the hexadecimal form as loopback. The
    // listener is up, so a failure here comes from the address text and not from the network.
    for (const char* address : {"localhost", "127.1", "0x7f.0.0.1", "127.0.0.1.5", ""}) {
        EXPECT_EQ(link.Connect(address, listener.Port()), 0) << address;
        EXPECT_EQ(link.LastError(), std::string("\"") + address + "\" is not a dotted-decimal IPv4 address");
    }
    EXPECT_EQ(link.Connect("127.0.0.1", listener.Port()), 1);
    EXPECT_STREQ(link.Address(), "127.0.0.1");
    EXPECT_EQ(link.Port(), listener.Port());
}

TEST(TcpLink, ASilentHostIsGivenUpAfterTheConnectTimeLimit)
{
    // A listener whose queue is full drops further SYNs, as a host that does
    // not answer would; it needs no route or firewall rule of its own.
    const int full = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(full, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(full, 0), 0);
    socklen_t len = sizeof a;
    getsockname(full, reinterpret_cast<sockaddr*>(&a), &len);
    const uint16_t port = ntohs(a.sin_port);
    std::vector<int> queued;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because connects beyond the full queue would otherwise hang the test.
        // Their results are ignored: staying in progress is expected.
        queued.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        connect(queued.back(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // Gives the handshakes time to fill the queue before the link tries.
    usleep(200000);

    CTcpLink link;
    int looks = 0;  // at the window, while the connect waits
    link.SetWhileWaiting([&] { ++looks; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link.Connect("127.0.0.1", port), 0);
    // The looks fall between slices and none follows the last one, so there is one fewer than the
    // slices in the limit.
    EXPECT_EQ(looks, int(TcpConnectTimeoutMs / WaitSliceMillis) - 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lower margin allows for timer rounding and the upper one for a busy machine: for the 5 s
    // in the message, from 4.8 s to under 8 s.
    EXPECT_GE(seconds, TcpConnectTimeoutMs / 1000.0 - 0.2);
    EXPECT_LT(seconds, TcpConnectTimeoutMs / 1000.0 + 3.0);
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(link.LastError(), "no answer from 127.0.0.1:" + std::to_string(port) + " within 5 s");
    for (int s : queued) close(s);
    close(full);
}

TEST(TcpLink, SendsAWholeFrameInOneSend)
{
    Listener listener;
    CTcpLink link;
    ASSERT_EQ(link.Connect("127.0.0.1", listener.Port()), 1);
    ASSERT_GE(listener.Accept(), 0);
    std::string frame(MaxFrameLength, '\0');
    // Neighbouring bytes differ and the pattern repeats only after 256, so lost or swapped pieces
    // show in the comparison.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = char(i);
    EXPECT_EQ(link.WaitWritable(), 1);
    EXPECT_EQ(link.Send(reinterpret_cast<const uint8_t*>(frame.data()), uint32_t(frame.size())), 1);
    EXPECT_EQ(listener.Receive(frame.size()), frame);
}

TEST(TcpLink, PartialReceiveWithANulAfterTheBytes)
{
    Listener listener;
    CTcpLink link;
    ASSERT_EQ(link.Connect("127.0.0.1", listener.Port()), 1);
    ASSERT_GE(listener.Accept(), 0);
    EXPECT_EQ(link.IsReadable(), 0);
    listener.Send("abcd");
    ASSERT_TRUE(WaitUntilReadable(link));
    uint8_t area[16];
    std::memset(area, 'x', sizeof area);
    // Receive returns what is there, 4 of the 10 bytes asked for, without waiting for the rest.
    // The fifth byte, an x before, is now the NUL.
    EXPECT_EQ(link.Receive(area, 10), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(area), 5), std::string("abcd\0", 5));

    listener.Send("Z");
    ASSERT_TRUE(WaitUntilReadable(link));
    uint8_t two[2] = {'x', 'x'};
    // The NUL comes on top of the length asked for: a limit of 1 writes two bytes, so a buffer
    // needs room for one more than it requests.
    EXPECT_EQ(link.Receive(two, 1), 1);
    EXPECT_EQ(two[0], 'Z');
    EXPECT_EQ(two[1], 0);
}

TEST(TcpLink, PeerCloseIsReadableAndThenAFailedRead)
{
    Listener listener;
    CTcpLink link;
    ASSERT_EQ(link.Connect("127.0.0.1", listener.Port()), 1);
    ASSERT_GE(listener.Accept(), 0);
    listener.Send("Q");
    // Bytes sent before the close still arrive first, so Q must be readable before the end of the
    // stream is seen.
    listener.ClosePeer();
    ASSERT_TRUE(WaitUntilReadable(link));
    uint8_t b = 0;
    EXPECT_EQ(link.ReadByte(&b), 1);
    EXPECT_EQ(b, 'Q');
    EXPECT_EQ(link.IsReadable(), 1);
    // The end of the stream counts as one waiting byte, so a caller that waits for input goes on
    // to read and learns of the close from the failed read.
    EXPECT_EQ(link.BytesWaiting(), 1u);
    EXPECT_EQ(link.ReadByte(&b), 0);
    uint8_t area[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(link.Receive(area, 3), 0);
    // A failed Receive still puts the NUL at the start, so the area reads as empty text.
    EXPECT_EQ(area[0], 0);
}

TEST(TcpLink, TheEngineSeesOneFrameAndTheNextStaysForTheNextReceive)
{
    Listener listener;
    CTargetProtocol engine(LinkTcp, RealClock());
    ASSERT_EQ(engine.Open(TcpAddress("127.0.0.1", listener.Port())), 1);
    ASSERT_GE(listener.Accept(), 0);
    // Two frames in one segment: an 'A' and an 'E' with code 0xEC.
    listener.Send(std::string("\xAA\x41\x01\xEC\xAA\x45\x01\xEC\xDC", 9));
    // Each frame ends in the low byte of the sum before it: AA+41+01 = EC, and AA+45+01+EC = 1DC,
    // giving DC. EC is thus the checksum of the first frame but the error code in the second.
    // Reading past the first 4 bytes would lose the start of the next frame.
    EXPECT_EQ(engine.ReceiveFrame(1, 2), RxAck);
    EXPECT_EQ(engine.ReceiveFrame(1, 2), RxError);
    EXPECT_EQ(engine.LastTargetError(), 0xEC);
    listener.ClosePeer();
    // A closed connection is told apart from a silent one: the result is a failed read, not a
    // timeout.
    EXPECT_EQ(engine.ReceiveFrame(1, 2), RxReadFailed);
    EXPECT_EQ(engine.Close(), 0);
}

}  // namespace
