// A scripted datagram socket on the virtual clock, in place of CUdpSocket.
// It keeps CUdpSocket's rules (the first datagram from the module fixes the
// transfer ID and moves the destination there) so that a CTftpSession can be
// driven datagram by datagram.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "link/datagram_socket.h"
#include "platform/clock.h"

namespace fake_tftp {

constexpr uint16_t ServerPort = 69;
constexpr uint16_t ModulePort = 3001;    // the transfer ID the module answers from
constexpr uint16_t StrangerPort = 4002;  // another port on the module's address

enum class Source {
    Module,           // the module's address, its transfer port
    ModuleOtherPort,  // the module's address, StrangerPort
    OtherAddress,     // some other host
    ReceiveFailure,   // the receive call itself fails
};

struct Sent {
    std::vector<uint8_t> bytes;
    uint16_t port = 0;          // destination port at the time of sending
    bool toSourceOfLast = false;
    uint64_t atMicros = 0;
};

// Packet builders.
std::vector<uint8_t> Ack(uint16_t block);
std::vector<uint8_t> ErrorPacket(uint16_t code, const std::string& text, bool withZero = true);
// The block number of a DATA packet, 0 for anything else.
uint16_t DataBlock(const std::vector<uint8_t>& packet);
bool IsData(const std::vector<uint8_t>& packet);

}  // namespace fake_tftp

class CFakeDatagramSocket : public IDatagramSocket {
public:
    explicit CFakeDatagramSocket(CVirtualClock& clock) : clock_(clock) {}

    // The module's side: called for every datagram sent with SendTo (not for
    // the ERROR answers to strangers); it usually Delivers the answer.
    std::function<void(CFakeDatagramSocket&, const fake_tftp::Sent&)> onSend;

    // A datagram that arrives delayMs after now.
    void Deliver(std::vector<uint8_t> bytes, uint32_t delayMs = 0,
                 fake_tftp::Source source = fake_tftp::Source::Module);

    int openResult = 1;
    // SendTo fails for the datagram with this index in `sent` (-1: never).
    int failSendAt = -1;

    std::vector<fake_tftp::Sent> sent;
    std::string openedAddress;
    int openCount = 0;
    int closeCount = 0;
    bool isOpen = false;

    int Open(const std::string& address) override;
    int SendTo(const uint8_t* bytes, uint32_t count) override;
    uint32_t ReceiveFrom(uint8_t* buffer, uint32_t capacity) override;
    DatagramOrigin LastOrigin() const override { return lastOrigin_; }
    int CheckTransferId() override;
    int IsReadable() override;
    void WaitReadable(uint32_t ms) override;
    int SendToSourceOfLast(const uint8_t* bytes, uint32_t count) override;
    void Close() override;

private:
    struct Incoming {
        std::vector<uint8_t> bytes;
        uint64_t atMicros;
        fake_tftp::Source source;
    };

    CVirtualClock& clock_;
    std::deque<Incoming> incoming_;
    uint16_t transferId_ = 0;
    uint16_t destinationPort_ = fake_tftp::ServerPort;
    uint16_t lastSourcePort_ = 0;
    DatagramOrigin lastOrigin_ = DatagramOrigin::ReceiveFailed;
};
