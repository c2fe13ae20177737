#include "link/udp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

CUdpSocket::~CUdpSocket() { Close(); }

uint16_t CUdpSocket::ServicePort()
{
    const servent* entry = getservbyname("tftp", "udp");
    if (entry == nullptr) return 0;
    return ntohs(uint16_t(entry->s_port));
}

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

    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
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
    ssize_t sent;
    do {
        sent = sendto(socket_, bytes, count, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (sent < 0 && errno == EINTR);
    if (trace_ && sent > 0)
        trace_->LinkBytes(TraceChannel::Udp, ntohs(to.sin_port), TraceDirection::Sent, bytes, uint32_t(sent));
    return sent == ssize_t(count) ? 1 : 0;
}

int CUdpSocket::SendTo(const uint8_t* bytes, uint32_t count) { return SendToAddress(destination_, bytes, count); }

int CUdpSocket::SendToSourceOfLast(const uint8_t* bytes, uint32_t count)
{
    if (lastSource_.sin_family != AF_INET) return 0;
    return SendToAddress(lastSource_, bytes, count);
}

uint32_t CUdpSocket::ReceiveFrom(uint8_t* buffer, uint32_t capacity)
{
    lastOrigin_ = DatagramOrigin::ReceiveFailed;
    if (socket_ < 0) return 0;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    ssize_t received;
    do {
        fromLength = sizeof from;
        received = recvfrom(socket_, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    } while (received < 0 && errno == EINTR);
    if (received < 0) return 0;
    if (trace_ && received > 0)
        trace_->LinkBytes(TraceChannel::Udp, ntohs(from.sin_port), TraceDirection::Received, buffer,
                          uint32_t(received));
    lastSource_ = from;
    // Anything that is not the module is not part of this transfer.
    if (from.sin_family != AF_INET || from.sin_addr.s_addr != peerAddress_.s_addr) {
        lastOrigin_ = DatagramOrigin::OtherAddress;
        return 0;
    }
    lastOrigin_ = DatagramOrigin::ModuleAddress;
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
    pollfd entry{socket_, POLLIN, 0};
    return poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0 ? 1 : 0;
}

void CUdpSocket::WaitReadable(uint32_t ms)
{
    if (socket_ < 0) {
        poll(nullptr, 0, int(ms));
        return;
    }
    pollfd entry{socket_, POLLIN, 0};
    poll(&entry, 1, int(ms));
}

void CUdpSocket::Close()
{
    if (socket_ >= 0) {
        close(socket_);
        if (trace_) trace_->LinkEvent(TraceChannel::Udp, ntohs(destination_.sin_port), "closed");
    }
    socket_ = -1;
}
