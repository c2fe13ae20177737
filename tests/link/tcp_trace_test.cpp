// The engine's reads of what waits on a real TCP link still show every
// received byte to the wire trace, once and in order.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "protocol/target_protocol.h"

namespace {

// Joins the bytes of successive calls into one string per direction, so a test can compare content
// without knowing how the reads were split.
class CRecordingTrace : public ILinkTrace {
public:
    void LinkBytes(TraceChannel, uint16_t, TraceDirection direction, const uint8_t* bytes, uint32_t count) override
    {
        (direction == TraceDirection::Received ? received : sent).append(reinterpret_cast<const char*>(bytes), count);
    }
    void LinkEvent(TraceChannel, uint16_t, const std::string& text) override { events.push_back(text); }
    std::string received, sent;
    std::vector<std::string> events;
};

// Port 0 lets the kernel pick a free one. getsockname then writes it into a, in network order,
// which is why callers use ntohs. A failed bind or listen gives -1.
int Listener(sockaddr_in& a)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    a = sockaddr_in{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0) return -1;
    socklen_t length = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
    return listener;
}

TEST(TcpLinkTrace, AConnectionTheProductEndsIsInTheTraceOnce)
{
    sockaddr_in a{};
    const int listener = Listener(a);
    ASSERT_GE(listener, 0);
    // Declared before the engine, so it is destroyed after it and the engine's pointer stays
    // valid.
    CRecordingTrace trace;
    CTargetProtocol engine(LinkTcp, RealClock());
    engine.SetLinkTrace(&trace);
    // This returns before accept is called because the kernel completes the handshake from the
    // listen queue.
    ASSERT_EQ(engine.Open(TcpAddress("127.0.0.1", ntohs(a.sin_port))), 1);
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    // The last byte is the sum of the others: AA + 41 + 01 = EC.
    const std::string ack("\xAA\x41\x01\xEC", 4);
    ASSERT_EQ(send(peer, ack.data(), ack.size(), 0), ssize_t(ack.size()));
    // The peer is gone before the first read, so the engine finds the ack and the end of the
    // stream together and must still deliver the ack.
    close(peer);
    EXPECT_EQ(engine.ReceiveFrame(1, 1), RxAck);
    // Every later read finds the end; the trace says so once.
    for (int i = 0; i < 3; ++i) EXPECT_NE(engine.ReceiveFrame(1, 1), RxAck);
    engine.Close();
    ASSERT_EQ(trace.events.size(), 3u);
    EXPECT_EQ(trace.events[0].rfind("connected to 127.0.0.1", 0), 0u) << trace.events[0];
    EXPECT_EQ(trace.events[1], "closed by the product");
    EXPECT_EQ(trace.events[2], "closed");
    close(listener);
}

TEST(TcpLinkTrace, BytesTakenInBurstsAreTracedOnceEach)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);

    CRecordingTrace trace;
    CTargetProtocol engine(LinkTcp, RealClock());
    engine.SetLinkTrace(&trace);
    ASSERT_EQ(engine.Open(TcpAddress("127.0.0.1", ntohs(a.sin_port))), 1);
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    // A data frame of 3 bytes and an 'A' in one segment.
    const std::string frames("\xAA\x50\x01\x03\x00\x03\x00\x00\x00\x00\x01\x02\x03\x07"
                             "\xAA\x41\x01\xEC", 18);
    // 14 bytes of data frame and 4 of ack make 18. The length is given explicitly because the
    // frame contains zeros, which would end a plain C string.
    ASSERT_EQ(send(peer, frames.data(), frames.size(), 0), ssize_t(frames.size()));
    EXPECT_EQ(engine.ReceiveFrame(1, 2), RxProgram);
    EXPECT_EQ(engine.ReceiveFrame(1, 2), RxAck);
    // Comparing the whole string catches a byte that is lost, repeated or out of order.
    EXPECT_EQ(trace.received, frames);
    engine.Close();
    close(peer);
    close(listener);
}

}  // namespace
