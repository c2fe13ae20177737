/*
 * Wraps the IPv4 socket calls used by the simulator and the TFTP server. Sockets are created
 * non-blocking, and functions that return a descriptor pass its ownership to the caller or give
 * -1. CTcpChannel takes over an accepted descriptor, sends through SendAll and closes it when
 * destroyed.
 */
#include "tcp_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Accepts dotted addresses only; host names are not resolved. Port 0 lets the kernel choose a free
// port, which BoundPort can then report.
int BindSocket(int type, const std::string& address, int port, std::string& error)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
        error = "\"" + address + "\" is not an IPv4 address";
        return -1;
    }
    int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    int one = 1;
    // Lets a restarted simulator bind its TCP ports while old connections are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        error = address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int ListenTcp(const std::string& address, int port, std::string& error)
{
    int fd = BindSocket(SOCK_STREAM, address, port, error);
    if (fd >= 0 && listen(fd, 8) != 0) {
        // The message is built before close, which could overwrite errno.
        error = address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

int ListenUdp(const std::string& address, int port, std::string& error)
{
    return BindSocket(SOCK_DGRAM, address, port, error);
}

int BoundPort(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

int AcceptClient(int listenFd, std::string& peer)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // On Linux an accepted socket does not inherit the listener's non-blocking flag, so it is
    // asked for again.
    int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return -1;
    int one = 1;
    // Small answers go out at once instead of being held back to be merged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
    peer = std::string(text) + ":" + std::to_string(ntohs(sa.sin_port));
    return fd;
}

int SendAll(int fd, const uint8_t* bytes, size_t n)
{
    while (n > 0) {
        // Without MSG_NOSIGNAL, a peer that has closed would end the process with SIGPIPE.
        ssize_t w = send(fd, bytes, n, MSG_NOSIGNAL);
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            // Each wait for room lasts up to 3 seconds, and 0 is returned when it runs out,
            // possibly after part of the data went out. The single-threaded loop stands still
            // meanwhile.
            if (poll(&p, 1, 3000) <= 0) return 0;
            continue;
        }
        if (w <= 0) return 0;
        bytes += w;
        n -= static_cast<size_t>(w);
    }
    return 1;
}

CTcpChannel::~CTcpChannel()
{
    if (fd_ >= 0) close(fd_);
}

void CTcpChannel::Write(const uint8_t* bytes, size_t n) { SendAll(fd_, bytes, n); }
