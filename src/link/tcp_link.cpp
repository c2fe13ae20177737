#include "link/tcp_link.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

CTcpLink::~CTcpLink() { Close(); }

int CTcpLink::Connect(const std::string& address, uint16_t port)
{
    if (IsConnected()) Close();
    std::snprintf(address_, sizeof address_, "%s", address.c_str());
    port_ = port;

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (inet_pton(AF_INET, address_, &peer.sin_addr) != 1) return 0;

    const int s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s < 0) return 0;
    int r;
    do {
        r = ::connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        ::close(s);
        return 0;
    }
    // Stop and wait with small frames: every frame goes out at once.
    const int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    socket_ = s;
    bufferPos_ = bufferEnd_ = 0;
    return 1;
}

int CTcpLink::Close()
{
    if (!IsConnected()) return 0;
    ::shutdown(socket_, SHUT_WR);
    ::close(socket_);
    socket_ = -1;
    bufferPos_ = bufferEnd_ = 0;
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
        bufferPos_ = 0;
        bufferEnd_ = uint32_t(n);
    }
    *byte = buffer_[bufferPos_++];
    return 1;
}
