#include "link/tcp_link.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <string>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

CTcpLink::~CTcpLink() { Close(); }

int CTcpLink::Open(const LinkAddress& address)
{
    if (address.kind != LinkTcp) {
        lastError_ = "a TCP link cannot open a serial port";
        return 0;
    }
    return Connect(address.host, address.port);
}

int CTcpLink::Connect(const std::string& address, uint16_t port)
{
    if (IsConnected()) Close();
    lastError_.clear();
    std::snprintf(address_, sizeof address_, "%s", address.c_str());
    port_ = port;

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (inet_pton(AF_INET, address_, &peer.sin_addr) != 1) {
        lastError_ = "\"" + address + "\" is not a dotted-decimal IPv4 address";
        return 0;
    }

    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, IPPROTO_TCP);
    if (s < 0) return Fail(errno);
    int error = 0;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
        error = (errno == EINPROGRESS || errno == EINTR) ? FinishConnect(s) : errno;
    // Blocking from here on, as the sends and receives expect.
    const int flags = fcntl(s, F_GETFL);
    if (error == 0 && (flags < 0 || fcntl(s, F_SETFL, flags & ~O_NONBLOCK) != 0)) error = errno;
    if (error) {
        ::close(s);
        Fail(error);
        if (trace_) trace_->LinkEvent(TraceChannel::Tcp, port, "connect failed: " + lastError_);
        return 0;
    }
    // Stop and wait with small frames: every frame goes out at once.
    const int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    socket_ = s;
    bufferPos_ = bufferEnd_ = 0;
    if (trace_) trace_->LinkEvent(TraceChannel::Tcp, port, std::string("connected to ") + address_);
    return 1;
}

int CTcpLink::FinishConnect(int s)
{
    pollfd p{s, POLLOUT, 0};
    int r;
    do {
        r = poll(&p, 1, TcpConnectTimeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return errno;
    if (r == 0) return ETIMEDOUT;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

std::string CTcpLink::Label() const
{
    if (address_[0] == 0) return {};
    return std::string(address_) + ":" + std::to_string(port_);
}

int CTcpLink::Fail(int error)
{
    const std::string label = Label();
    const char* peer = label.c_str();
    switch (error) {
    case ECONNREFUSED: lastError_ = std::string("connection refused by ") + peer; break;
    case ETIMEDOUT:
        lastError_ =
            std::string("no answer from ") + peer + " within " + std::to_string(TcpConnectTimeoutMs / 1000) + " s";
        break;
    default: lastError_ = std::string(peer) + ": " + std::strerror(error); break;
    }
    return 0;
}

int CTcpLink::Close()
{
    if (!IsConnected()) return 0;
    ::shutdown(socket_, SHUT_WR);
    ::close(socket_);
    socket_ = -1;
    bufferPos_ = bufferEnd_ = 0;
    if (trace_) trace_->LinkEvent(TraceChannel::Tcp, port_, "closed");
    return 0;
}

int CTcpLink::WaitWritable()
{
    if (!IsConnected()) return 0;
    pollfd p{socket_, POLLOUT, 0};
    int r;
    do {
        r = poll(&p, 1, 3000);
    } while (r < 0 && errno == EINTR);
    return (r > 0 && (p.revents & POLLOUT)) ? 1 : 0;
}

int CTcpLink::IsReadable()
{
    if (bufferPos_ != bufferEnd_) return 1;
    if (!IsConnected()) return 0;
    pollfd p{socket_, POLLIN, 0};
    return (poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) ? 1 : 0;
}

void CTcpLink::WaitReadable(uint32_t ms)
{
    if (bufferPos_ != bufferEnd_) return;
    pollfd p{socket_, POLLIN, 0};
    poll(&p, 1, int(ms));  // without a socket this is a plain wait
}

int CTcpLink::Send(const uint8_t* bytes, uint32_t count)
{
    if (WaitWritable() != 1) return 0;
    ssize_t n;
    do {
        // Never blocks past the writability wait: a short send is a failure.
        n = ::send(socket_, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (trace_ && n > 0) trace_->LinkBytes(TraceChannel::Tcp, port_, TraceDirection::Sent, bytes, uint32_t(n));
    return (n >= 0 && uint32_t(n) == count) ? 1 : 0;
}

int CTcpLink::Receive(uint8_t* buffer, uint32_t count)
{
    if (count == 0 || !IsConnected()) {
        buffer[0] = 0;
        return 0;
    }
    if (bufferPos_ != bufferEnd_) {
        uint32_t n = bufferEnd_ - bufferPos_;
        if (n > count) n = count;
        std::memcpy(buffer, buffer_ + bufferPos_, n);
        bufferPos_ += n;
        buffer[n] = 0;
        return int(n);
    }
    ssize_t n;
    do {
        n = ::recv(socket_, buffer, count, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        buffer[0] = 0;
        return 0;
    }
    if (trace_) trace_->LinkBytes(TraceChannel::Tcp, port_, TraceDirection::Received, buffer, uint32_t(n));
    buffer[n] = 0;
    return int(n);
}

int CTcpLink::ReadByte(uint8_t* byte)
{
    if (bufferPos_ == bufferEnd_) {
        if (!IsConnected()) return 0;
        ssize_t n;
        do {
            n = ::recv(socket_, buffer_, sizeof buffer_, 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return 0;  // the peer closed, or the receive failed
        if (trace_) trace_->LinkBytes(TraceChannel::Tcp, port_, TraceDirection::Received, buffer_, uint32_t(n));
        bufferPos_ = 0;
        bufferEnd_ = uint32_t(n);
    }
    *byte = buffer_[bufferPos_++];
    return 1;
}

int CTcpLink::ReadWaiting(uint8_t* bytes, uint32_t capacity)
{
    if (!IsConnected() || capacity == 0) return 0;
    if (bufferPos_ == bufferEnd_) {
        // One recv takes all that waits; what the caller does not want yet
        // stays here, in the link, for the next read.
        ssize_t n;
        do {
            n = ::recv(socket_, buffer_, sizeof buffer_, MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        if (n <= 0) return -1;  // the peer closed, or the receive failed
        if (trace_) trace_->LinkBytes(TraceChannel::Tcp, port_, TraceDirection::Received, buffer_, uint32_t(n));
        bufferPos_ = 0;
        bufferEnd_ = uint32_t(n);
    }
    uint32_t n = bufferEnd_ - bufferPos_;
    if (n > capacity) n = capacity;
    std::memcpy(bytes, buffer_ + bufferPos_, n);
    bufferPos_ += n;
    return int(n);
}
