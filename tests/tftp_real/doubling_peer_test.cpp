// The real TFTP client against a module on real loopback sockets that sends
// every ACK twice, with a stray ACK from another of its ports now and then:
// each DATA must go out once and the file arrive whole.
#include <gtest/gtest.h>
#include <poll.h>
#include "support/event_owners.h"

#include <atomic>
#include <thread>
#include <vector>

#include "link/udp_socket.h"
#include "loopback.h"
#include "platform/clock.h"
#include "update/tftp_session.h"

namespace {

// Plays the module on a thread of its own with three sockets: one takes the write request, one
// carries the transfer and one sends the stray ACKs. The results are plain fields that the thread
// writes, so read them only after Join.
class CDoublingModule {
public:
    explicit CDoublingModule(const std::string& address)
    {
        server_ = BindUdp(address, 0, &serverPort);
        transfer_ = BindUdp(address, 0);
        stray_ = BindUdp(address, 0);
    }
    // The thread uses the sockets, so it must have ended before they are closed. After Join it is
    // no longer joinable and is skipped here.
    ~CDoublingModule()
    {
        if (thread_.joinable()) thread_.join();
        for (int fd : {server_, transfer_, stray_})
            if (fd >= 0) close(fd);
    }
    bool Ready() const { return server_ >= 0 && transfer_ >= 0 && stray_ >= 0; }
    void Start() { thread_ = std::thread([this] { Serve(); }); }
    void Join() { thread_.join(); }

    uint16_t serverPort = 0;
    std::vector<uint8_t> file;
    int dataPackets = 0;
    int strayAnswers = 0;  // ERROR packets that reached the stray port

private:
    void Ack(int fd, const sockaddr_in& to, uint16_t block)
    {
        const uint8_t ack[4] = {0, 4, uint8_t(block >> 8), uint8_t(block)};
        sendto(fd, ack, 4, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // The next datagram on fd within 2 s; its length, -1 for none.
    ssize_t Receive(int fd, uint8_t* buffer, sockaddr_in* from)
    {
        // The time limit lets Serve return when the client falls silent; without it Join would
        // hang.
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 2000) != 1) return -1;
        socklen_t length = sizeof *from;
        return recvfrom(fd, buffer, 600, 0, reinterpret_cast<sockaddr*>(from), &length);
    }
    void Serve()
    {
        uint8_t buffer[600];
        sockaddr_in client{};
        if (Receive(server_, buffer, &client) < 4 || buffer[1] != 2) return;
        Ack(transfer_, client, 0);
        Ack(transfer_, client, 0);
        for (uint16_t expected = 1;; ++expected) {
            sockaddr_in from{};
            const ssize_t n = Receive(transfer_, buffer, &from);
            if (n < 4) return;
            // Counted before the number is checked, so a resent block raises the count though its
            // bytes are not added to the file.
            ++dataPackets;
            const uint16_t block = uint16_t((buffer[2] << 8) | buffer[3]);
            if (block == expected) file.insert(file.end(), buffer + 4, buffer + n);
            // Of 31 blocks this picks 5, 10, 15, 20, 25 and 30, hence the six stray answers
            // expected below.
            if (block % 5 == 0) {
                Ack(stray_, client, block);
                if (Receive(stray_, buffer + 100, &from) >= 4 && buffer[101] == 5) ++strayAnswers;
            }
            Ack(transfer_, client, block);
            Ack(transfer_, client, block);
            // Less than a full block after the 4-byte header ends the file.
            if (n < 4 + 512) return;
        }
    }

    int server_ = -1;
    int transfer_ = -1;
    int stray_ = -1;
    std::thread thread_;
};

// Counts the reports, so that the test can demand none.
class CNoReports : public CFieldProtocolOwner {
public:
    void ReportError(int, int, int, int) override { ++reports; }
    void PumpMessages() override {}
    int reports = 0;
};

}  // namespace

TEST(TftpDoublingPeer, EveryBlockGoesOutOnceAndTheFileArrivesWhole)
{
    const std::string address = OwnLoopbackAddress(3);
    CDoublingModule module(address);
    ASSERT_TRUE(module.Ready());
    // 30 full blocks and one of 77 bytes: 31 DATA packets.
    std::vector<uint8_t> image(30 * 512 + 77);
    // i * 13 alone repeats every 256 bytes and would make all full blocks alike; i >> 8 adds 2 per
    // block, so swapped blocks are noticed.
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13 + (i >> 8));

    auto socket = std::make_unique<CUdpSocket>();
    // The system picked the module's port, so the client has to be told it.
    socket->SetServerPortOverride(module.serverPort);
    CTftpSession session(std::move(socket), RealClock());
    CNoReports owner;
    session.SetOwner(&owner);
    // The sockets are bound since the constructor, so a request sent before the thread runs waits
    // in its socket.
    module.Start();
    ASSERT_EQ(1, session.Open(address));
    EXPECT_EQ(1, session.SendFile(9, 3, "NET_0123.bcd", image.data(), uint32_t(image.size())));
    session.Close();
    module.Join();

    EXPECT_EQ(0, owner.reports);
    EXPECT_EQ(31, module.dataPackets) << "a DATA packet went out more than once";
    EXPECT_EQ(image, module.file);
    EXPECT_EQ(6, module.strayAnswers) << "the stray port is told it is not the transfer";
}
