/*
 * Carries out the socket calls with the POSIX interface and a few Linux additions. Sockets are
 * made non-blocking as they are created, so waiting happens in WaitForSockets and not in a read or
 * write. Outcomes in errno become NoSocket, SocketWouldWait or SocketFailed.
 */
#include "page_socket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

PageSocket ListenOn(const std::string& host, int port, std::string& reason)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Numeric only: a host name is refused here without a name lookup.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    const int looked = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (looked != 0) {
        reason = gai_strerror(looked);
        return NoSocket;
    }
    const int s = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int error = s < 0 ? errno : 0;
    if (s >= 0) {
        // SO_REUSEADDR only: SO_REUSEPORT would let a second monitor share a
        // port that is already served instead of saying it is taken.
        const int yes = 1, no = 0;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // With V6ONLY off, a listener on :: takes IPv4 clients too; they appear as mapped
        // addresses, which CanonicalAddress turns back.
        if (found->ai_family == AF_INET6) setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
        // The error is saved at once, because freeaddrinfo and close may change errno.
        if (bind(s, found->ai_addr, found->ai_addrlen) != 0 || listen(s, 64) != 0) error = errno;
    }
    freeaddrinfo(found);
    if (error) {
        if (s >= 0) close(s);
        reason = std::strerror(error);
        return NoSocket;
    }
    return s;
}

PageSocket AcceptWaiting(PageSocket listener)
{
    // On Linux an accepted socket does not inherit the listener's non-blocking flag, so it is
    // asked for again.
    const int s = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return s < 0 ? NoSocket : s;
}

void CloseSocket(PageSocket socket) { close(socket); }

void ShutdownSending(PageSocket socket) { shutdown(socket, SHUT_WR); }

long ReceiveSome(PageSocket socket, char* buffer, size_t size)
{
    for (;;) {
        const ssize_t n = recv(socket, buffer, size, 0);
        if (n >= 0) return long(n);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? SocketWouldWait : SocketFailed;
    }
}

long SendSome(PageSocket socket, const char* data, size_t size)
{
    for (;;) {
        const ssize_t n = send(socket, data, size, MSG_NOSIGNAL);
        if (n > 0) return long(n);
        if (n < 0 && errno == EINTR) continue;
        // A send of 0 bytes counts as failed, so callers always see progress, a wait or an end.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? SocketWouldWait : SocketFailed;
    }
}

bool WaitForSockets(std::vector<SocketWait>& waits, int timeoutMs)
{
    std::vector<pollfd> polls(waits.size());
    for (size_t i = 0; i < waits.size(); ++i) polls[i] = {waits[i].socket, short(waits[i].wantWrite ? POLLOUT : POLLIN), 0};
    const int n = poll(polls.data(), nfds_t(polls.size()), timeoutMs);
    // A signal during poll is no failure: n is -1, so nothing is marked ready and the caller may
    // wait again.
    if (n < 0 && errno != EINTR) return false;
    for (size_t i = 0; i < waits.size(); ++i) waits[i].ready = n > 0 && polls[i].revents != 0;
    return true;
}

