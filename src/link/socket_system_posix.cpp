/*
 * Carries out the socket_system calls on BSD sockets. Addresses stay in host order outside and are
 * turned to and from network order by SockaddrOf and AddressOf. A timed connect runs through Open
 * with nonBlocking, StartConnect, FinishConnect while the result is EINPROGRESS, and then
 * MakeBlocking. The send and receive calls repeat themselves when a signal interrupts them, so
 * callers do not see EINTR as a failure.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "link/socket_system.h"

namespace socket_system {

namespace {

sockaddr_in SockaddrOf(const Address& address)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address.ip);
    to.sin_port = htons(address.port);
    return to;
}

Address AddressOf(const sockaddr_in& from)
{
    Address address;
    address.valid = from.sin_family == AF_INET;
    address.ip = ntohl(from.sin_addr.s_addr);
    address.port = ntohs(from.sin_port);
    return address;
}

int TypeOf(Kind kind) { return kind == Kind::Stream ? SOCK_STREAM : SOCK_DGRAM; }

// Polls for events but answers by ready, which may be wider: poll reports POLLHUP and POLLERR
// without being asked. A signal can end the wait early, and that reads as not ready.
bool WaitFor(Socket s, short events, short ready, int ms)
{
    pollfd p{int(s), events, 0};
    // Without a socket this is a plain wait.
    return poll(&p, s == NoSocket ? 0 : 1, ms) > 0 && (p.revents & ready);
}

}  // namespace

bool ParseIpv4(const char* text, uint32_t& ip)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, text, &parsed) != 1) return false;
    ip = ntohl(parsed.s_addr);
    return true;
}

Socket Open(Kind kind, bool nonBlocking, int& error)
{
    const int type = TypeOf(kind);
    // Both flags go in with the creation itself, so there is no moment in which another thread's
    // fork and exec could inherit the descriptor.
    const int s = ::socket(AF_INET, type | (nonBlocking ? SOCK_NONBLOCK : 0) | SOCK_CLOEXEC,
                           type == SOCK_STREAM ? IPPROTO_TCP : 0);
    if (s < 0) error = errno;
    return s < 0 ? NoSocket : s;
}

int StartConnect(Socket s, const Address& address)
{
    const sockaddr_in peer = SockaddrOf(address);
    if (::connect(int(s), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return 0;
    // An interrupted connect carries on in the background, and calling connect again would not
    // restart it. It is therefore reported like one in progress, for FinishConnect to wait on.
    return (errno == EINPROGRESS || errno == EINTR) ? EINPROGRESS : errno;
}

int FinishConnect(Socket s, int ms)
{
    pollfd p{int(s), POLLOUT, 0};
    int r;
    do {
        r = poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return errno;
    if (r == 0) return ETIMEDOUT;
    int error = 0;
    socklen_t length = sizeof error;
    // poll also wakes for a connect that failed, so being ready proves nothing yet. SO_ERROR holds
    // the outcome: 0 when connected, else the errno value.
    if (getsockopt(int(s), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

int MakeBlocking(Socket s)
{
    const int flags = fcntl(int(s), F_GETFL);
    // Clears O_NONBLOCK alone and writes the other status flags back as they were.
    return (flags < 0 || fcntl(int(s), F_SETFL, flags & ~O_NONBLOCK) != 0) ? errno : 0;
}

void SetNoDelay(Socket s)
{
    const int one = 1;
    setsockopt(int(s), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int BindAnyPort(Socket s)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    return bind(int(s), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 ? 0 : errno;
}

void Close(Socket s, bool shutdownWrite)
{
    if (shutdownWrite) ::shutdown(int(s), SHUT_WR);
    ::close(int(s));
}

bool WaitReadable(Socket s, int ms) { return WaitFor(s, POLLIN, POLLIN | POLLHUP | POLLERR, ms); }

bool WaitWritable(Socket s, int ms)
{
    pollfd p{int(s), POLLOUT, 0};
    int r;
    do {
        r = poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    // Only POLLOUT counts: an error or hang-up without it gives false, unlike in WaitReadable.
    return r > 0 && (p.revents & POLLOUT);
}

long SendNow(Socket s, const uint8_t* bytes, uint32_t count)
{
    ssize_t n;
    do {
        n = ::send(int(s), bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return long(n);
}

long Receive(Socket s, uint8_t* buffer, uint32_t capacity, bool dontWait, bool& wouldBlock)
{
    ssize_t n;
    do {
        n = ::recv(int(s), buffer, capacity, dontWait ? MSG_DONTWAIT : 0);
    } while (n < 0 && errno == EINTR);
    wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    return long(n);
}

long SendTo(Socket s, const Address& address, const uint8_t* bytes, uint32_t count)
{
    const sockaddr_in to = SockaddrOf(address);
    ssize_t sent;
    do {
        sent = sendto(int(s), bytes, count, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (sent < 0 && errno == EINTR);
    return long(sent);
}

long ReceiveFrom(Socket s, uint8_t* buffer, uint32_t capacity, Address& source)
{
    sockaddr_in from{};
    ssize_t received;
    do {
        // recvfrom overwrites both the address and its length, so each retry starts from fresh
        // ones. After a failure the family is still 0, not AF_INET, and source comes out with
        // valid false.
        from = sockaddr_in{};
        socklen_t fromLength = sizeof from;
        received = recvfrom(int(s), buffer, capacity, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    } while (received < 0 && errno == EINTR);
    source = AddressOf(from);
    return long(received);
}

uint16_t ServicePort(const char* service, const char* protocol)
{
    const servent* entry = getservbyname(service, protocol);
    // s_port is an int that holds 16 bits in network order, so it is narrowed before the swap.
    // Port 80 reads as 0x5000 on a little-endian machine and ntohs makes it 0x0050.
    return entry ? ntohs(uint16_t(entry->s_port)) : 0;
}

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace socket_system
