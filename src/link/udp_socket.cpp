#include "link/udp_socket.h"

#include <cstring>

namespace sys = socket_system;

CUdpSocket::~CUdpSocket() { Close(); }

uint16_t CUdpSocket::ServicePort() { return sys::ServicePort("tftp", "udp"); }

int CUdpSocket::Open(const std::string& address)
{
    Close();
    transferId_ = 0;
    std::memset(&lastSource_, 0, sizeof lastSource_);

    if (address.size() >= sizeof peerAddressText_) return 0;
    std::memcpy(peerAddressText_, address.c_str(), address.size() + 1);
    if (inet_pton(AF_INET, peerAddressText_, &peerAddress_) != 1) return 0;

    serverPort_ = serverPortOverride_ != 0 ? serverPortOverride_ : ServicePort();
    if (serverPort_ == 0) return 0;

    int error = 0;
    const sys::Socket fd = sys::Open(SOCK_DGRAM, false, error);
    if (fd == sys::NoSocket) return 0;
    if (sys::BindAnyPort(fd) != 0) {
        sys::Close(fd, false);
        return 0;
    }
    socket_ = fd;

    std::memset(&destination_, 0, sizeof destination_);
    destination_.sin_family = AF_INET;
    destination_.sin_addr = peerAddress_;
    destination_.sin_port = htons(serverPort_);
    if (trace_) trace_->LinkEvent(TraceChannel::Udp, serverPort_, std::string("open to ") + peerAddressText_);
    return 1;
}

int CUdpSocket::SendToAddress(const sockaddr_in& to, const uint8_t* bytes, uint32_t count)
{
    if (socket_ < 0) return 0;
    const long sent = sys::SendTo(socket_, to, bytes, count);
    if (trace_ && sent > 0)
        trace_->LinkBytes(TraceChannel::Udp, ntohs(to.sin_port), TraceDirection::Sent, bytes, uint32_t(sent));
    return sent == long(count) ? 1 : 0;
}

int CUdpSocket::SendTo(const uint8_t* bytes, uint32_t count) { return SendToAddress(destination_, bytes, count); }

int CUdpSocket::SendToSourceOfLast(const uint8_t* bytes, uint32_t count)
{
    if (lastSource_.sin_family != AF_INET) return 0;
    return SendToAddress(lastSource_, bytes, count);
}

uint32_t CUdpSocket::ReceiveFrom(uint8_t* buffer, uint32_t capacity)
{
    if (socket_ < 0) return 0;
    sockaddr_in from{};
    const long received = sys::ReceiveFrom(socket_, buffer, capacity, from);
    if (received <= 0) return 0;
    if (trace_)
        trace_->LinkBytes(TraceChannel::Udp, ntohs(from.sin_port), TraceDirection::Received, buffer,
                          uint32_t(received));
    lastSource_ = from;
    // Anything that is not the module is not part of this transfer.
    if (from.sin_family != AF_INET || from.sin_addr.s_addr != peerAddress_.s_addr) return 0;
    if (transferId_ == 0) {
        transferId_ = ntohs(from.sin_port);
        destination_.sin_port = from.sin_port;
    }
    return uint32_t(received);
}

int CUdpSocket::CheckTransferId()
{
    if (transferId_ == 0) return 1;
    return ntohs(lastSource_.sin_port) == transferId_ ? 1 : 0;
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
    if (socket_ >= 0) {
        sys::Close(socket_, false);
        if (trace_) trace_->LinkEvent(TraceChannel::Udp, ntohs(destination_.sin_port), "closed");
    }
    socket_ = -1;
}
