/*
 * Runs one UDP exchange at a time with a module whose address Open fixes. Open sends the first
 * datagram's target to the service port, and ReceiveFrom moves destination_ to the port the module
 * answers from, so later SendTo calls follow the transfer. ReceiveFrom also records who sent the
 * last datagram, which CheckTransferId and SendToSourceOfLast then use. Open must succeed before
 * anything can be sent or received.
 */
#include "link/udp_socket.h"

#include <cstring>

namespace sys = socket_system;

CUdpSocket::~CUdpSocket() { Close(); }

uint16_t CUdpSocket::ServicePort() { return sys::ServicePort("tftp", "udp"); }

int CUdpSocket::Open(const std::string& address)
{
    // Closing first lets an object be opened again without leaking its old socket; clearing
    // transferId_ lets the next answer choose a new port.
    Close();
    transferId_ = 0;
    lastSource_ = socket_system::Address{};

    // The text needs room for its NUL, so at most 63 characters pass.
    if (address.size() >= sizeof peerAddressText_) return 0;
    std::memcpy(peerAddressText_, address.c_str(), address.size() + 1);
    if (!sys::ParseIpv4(peerAddressText_, peerAddress_)) return 0;

    serverPort_ = serverPortOverride_ != 0 ? serverPortOverride_ : ServicePort();
    if (serverPort_ == 0) return 0;

    int error = 0;
    const sys::Socket fd = sys::Open(sys::Kind::Datagram, false, error);
    if (fd == sys::NoSocket) return 0;
    // socket_ does not own fd yet, so a failed bind has to close it here.
    if (sys::BindAnyPort(fd) != 0) {
        sys::Close(fd, false);
        return 0;
    }
    socket_ = fd;

    destination_ = socket_system::Address{};
    destination_.valid = true;
    destination_.ip = peerAddress_;
    destination_.port = serverPort_;
    if (trace_) trace_->LinkEvent(TraceChannel::Udp, serverPort_, std::string("open to ") + peerAddressText_);
    return 1;
}

int CUdpSocket::SendToAddress(const sys::Address& to, const uint8_t* bytes, uint32_t count)
{
    if (socket_ < 0) return 0;
    const long sent = sys::SendTo(socket_, to, bytes, count);
    if (trace_ && sent > 0) trace_->LinkBytes(TraceChannel::Udp, to.port, TraceDirection::Sent, bytes, uint32_t(sent));
    return sent == long(count) ? 1 : 0;
}

int CUdpSocket::SendTo(const uint8_t* bytes, uint32_t count) { return SendToAddress(destination_, bytes, count); }

// The last sender may be a host other than the module, because ReceiveFrom stores the source
// before it filters; destination_ stays untouched.
int CUdpSocket::SendToSourceOfLast(const uint8_t* bytes, uint32_t count)
{
    if (!lastSource_.valid) return 0;
    return SendToAddress(lastSource_, bytes, count);
}

uint32_t CUdpSocket::ReceiveFrom(uint8_t* buffer, uint32_t capacity)
{
    // A return of 0 has several causes, so lastOrigin_ tells them apart: an empty datagram from
    // the module also gives 0, but with ModuleAddress.
    lastOrigin_ = DatagramOrigin::ReceiveFailed;
    if (socket_ < 0) return 0;
    sys::Address from;
    const long received = sys::ReceiveFrom(socket_, buffer, capacity, from);
    if (received < 0) return 0;
    if (trace_ && received > 0)
        trace_->LinkBytes(TraceChannel::Udp, from.port, TraceDirection::Received, buffer, uint32_t(received));
    lastSource_ = from;
    // Anything that is not the module is not part of this transfer.
    if (!from.valid || from.ip != peerAddress_) {
        lastOrigin_ = DatagramOrigin::OtherAddress;
        return 0;
    }
    lastOrigin_ = DatagramOrigin::ModuleAddress;
    // The first answer fixes the port. After a request to port 69 answered from 50012, both
    // transferId_ and destination_.port become 50012. A later datagram from 50013 is still
    // returned, and CheckTransferId then gives 0.
    if (transferId_ == 0) {
        transferId_ = from.port;
        destination_.port = from.port;
    }
    return uint32_t(received);
}

int CUdpSocket::CheckTransferId()
{
    // Before the first answer no port is fixed, so nothing can mismatch.
    if (transferId_ == 0) return 1;
    return lastSource_.port == transferId_ ? 1 : 0;
}

int CUdpSocket::IsReadable()
{
    if (socket_ < 0) return 0;
    return sys::WaitReadable(socket_, 0) ? 1 : 0;
}

void CUdpSocket::WaitReadable(uint32_t ms)
{
    sys::WaitReadable(socket_, int(ms));  // without a socket this is a plain wait
}

void CUdpSocket::Close()
{
    // Makes a second Close harmless. The destructor comes through here too, so the trace object
    // must still be alive then.
    if (socket_ >= 0) {
        sys::Close(socket_, false);
        if (trace_) trace_->LinkEvent(TraceChannel::Udp, destination_.port, "closed");
    }
    socket_ = -1;
}
