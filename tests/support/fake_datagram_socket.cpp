/*
 * Stands in for a UDP socket in TFTP tests, on virtual time. Deliver queues datagrams by arrival
 * time, WaitReadable moves the clock towards the next one, and ReceiveFrom takes it and records
 * its origin and port. The first accepted datagram after Open fixes the transfer id, and SendTo
 * then goes to that port instead of ServerPort. Open resets the ports but leaves queued datagrams
 * and the send log alone.
 */
#include "support/fake_datagram_socket.h"

#include <algorithm>
#include <cstring>

namespace fake_tftp {

// High byte first: block 258 becomes 00 04 01 02.
std::vector<uint8_t> Ack(uint16_t block) { return {0x00, 0x04, uint8_t(block >> 8), uint8_t(block)}; }

std::vector<uint8_t> ErrorPacket(uint16_t code, const std::string& text, bool withZero)
{
    std::vector<uint8_t> packet;
    packet.reserve(4 + text.size() + 1);
    packet.push_back(0x00);
    packet.push_back(0x05);
    packet.push_back(uint8_t(code >> 8));
    packet.push_back(uint8_t(code));
    for (char c : text) packet.push_back(uint8_t(c));
    if (withZero) packet.push_back(0x00);
    return packet;
}

bool IsData(const std::vector<uint8_t>& packet)
{
    return packet.size() >= 4 && packet[0] == 0x00 && packet[1] == 0x03;
}

// Returns 0 for other packets too, so only IsData tells those from a block numbered 0.
uint16_t DataBlock(const std::vector<uint8_t>& packet)
{
    return IsData(packet) ? uint16_t((packet[2] << 8) | packet[3]) : 0;
}

}  // namespace fake_tftp

using namespace fake_tftp;

void CFakeDatagramSocket::Deliver(std::vector<uint8_t> bytes, uint32_t delayMs, Source source)
{
    Incoming in{std::move(bytes), clock_.NowMicros() + uint64_t(delayMs) * 1000u, source};
    // Keep arrival order.
    auto at = std::upper_bound(incoming_.begin(), incoming_.end(), in.atMicros,
                               [](uint64_t t, const Incoming& x) { return t < x.atMicros; });
    // upper_bound lands behind equal times, so datagrams due at the same moment keep their order
    // of delivery.
    incoming_.insert(at, std::move(in));
}

int CFakeDatagramSocket::Open(const std::string& address)
{
    ++openCount;
    openedAddress = address;
    transferId_ = 0;
    destinationPort_ = ServerPort;
    lastSourcePort_ = 0;
    isOpen = openResult != 0;
    return openResult;
}

int CFakeDatagramSocket::SendTo(const uint8_t* bytes, uint32_t count)
{
    Sent s{std::vector<uint8_t>(bytes, bytes + count), destinationPort_, false, clock_.NowMicros()};
    // failSendAt is a zero-based index into the log, which SendToSourceOfLast also fills. A
    // failing send is still logged but does not reach onSend.
    bool fails = !isOpen || int(sent.size()) == failSendAt;
    sent.push_back(s);
    if (fails) return 0;
    if (onSend) onSend(*this, sent.back());
    return 1;
}

// Answers the latest sender without changing destinationPort_, so a reply to a stranger leaves the
// transfer's own port in place.
int CFakeDatagramSocket::SendToSourceOfLast(const uint8_t* bytes, uint32_t count)
{
    sent.push_back(Sent{std::vector<uint8_t>(bytes, bytes + count), lastSourcePort_, true, clock_.NowMicros()});
    return isOpen ? 1 : 0;
}

int CFakeDatagramSocket::IsReadable()
{
    return isOpen && !incoming_.empty() && incoming_.front().atMicros <= clock_.NowMicros() ? 1 : 0;
}

void CFakeDatagramSocket::WaitReadable(uint32_t ms)
{
    uint64_t end = clock_.NowMicros() + uint64_t(ms) * 1000u;
    if (isOpen && !incoming_.empty() && incoming_.front().atMicros <= end) {
        // A datagram ends the wait as it arrives.
        if (incoming_.front().atMicros > clock_.NowMicros()) clock_.SetMicros(incoming_.front().atMicros);
        return;
    }
    clock_.SetMicros(end);
}

uint32_t CFakeDatagramSocket::ReceiveFrom(uint8_t* buffer, uint32_t capacity)
{
    // Set first, so that an empty queue and a ReceiveFailure both report it; a result of 0 alone
    // does not tell why.
    lastOrigin_ = DatagramOrigin::ReceiveFailed;
    if (!IsReadable()) return 0;
    Incoming in = std::move(incoming_.front());
    incoming_.pop_front();
    switch (in.source) {
    case Source::ReceiveFailure:
        return 0;
    // The datagram is used up, but it returns before the transfer id could be learned from it.
    case Source::OtherAddress:
        lastSourcePort_ = ModulePort;
        lastOrigin_ = DatagramOrigin::OtherAddress;
        return 0;
    case Source::ModuleOtherPort:
        lastSourcePort_ = StrangerPort;
        break;
    case Source::Module:
        lastSourcePort_ = ModulePort;
        break;
    }
    lastOrigin_ = DatagramOrigin::ModuleAddress;
    if (transferId_ == 0) {
        transferId_ = lastSourcePort_;
        destinationPort_ = transferId_;
    }
    // Bytes beyond capacity are lost, as with a real datagram.
    uint32_t count = std::min<uint32_t>(capacity, uint32_t(in.bytes.size()));
    if (count > 0) std::memcpy(buffer, in.bytes.data(), count);
    return count;
}

// Before an id is learned, any port passes.
int CFakeDatagramSocket::CheckTransferId() { return transferId_ == 0 || lastSourcePort_ == transferId_ ? 1 : 0; }

void CFakeDatagramSocket::Close()
{
    ++closeCount;
    isOpen = false;
}
