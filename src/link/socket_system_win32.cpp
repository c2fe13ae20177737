/*
 * Carries out the same socket_system calls on Winsock and makes up for where it differs from BSD
 * sockets. Open and ServicePort start Winsock through Started; the calls that take a socket rely
 * on Open having done so. Failure codes pass through ErrnoOf, so callers compare against errno
 * names, and ErrorText accepts both those and the WSA numbers left unmapped. Non-blocking receives
 * are put together from a byte count and a poll of zero length.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <cerrno>
#include <cstring>
#include <mutex>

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

// Winsock is started once for the process and left running to its end.
bool Started()
{
    // The initializer of a function static runs once, even when several threads arrive together.
    // Its result is kept, so a failed start is not tried again.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Winsock's codes in errno terms where the links give a reason of their own;
// others keep their WSA number, which ErrorText turns into the system's text.
int ErrnoOf(int wsa)
{
    switch (wsa) {
    case WSAECONNREFUSED: return ECONNREFUSED;
    case WSAETIMEDOUT: return ETIMEDOUT;
    // A connect begun on a non-blocking socket reports WSAEWOULDBLOCK here, where BSD sockets say
    // EINPROGRESS. Mapping it so is what sends the caller of StartConnect on to FinishConnect.
    case WSAEWOULDBLOCK:
    case WSAEINPROGRESS: return EINPROGRESS;
    case WSAEINTR: return EINTR;
    default: return wsa;
    }
}

// Call this directly after the call that failed: a later Winsock call may replace the thread's
// error code.
int LastError() { return ErrnoOf(WSAGetLastError()); }

SOCKET Of(Socket s) { return SOCKET(s); }

bool WaitFor(Socket s, short events, short ready, int ms)
{
    // WSAPoll refuses an empty set of sockets, so the plain wait has to be a Sleep.
    if (s == NoSocket) {
        Sleep(DWORD(ms));
        return false;
    }
    WSAPOLLFD p{Of(s), events, 0};
    return WSAPoll(&p, 1, ms) > 0 && (p.revents & ready);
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
    if (!Started()) {
        // This code lies above WSABASEERR, so ErrorText looks it up in the system's messages.
        error = WSASYSNOTREADY;
        return NoSocket;
    }
    // WSA_FLAG_NO_HANDLE_INHERIT: a child process does not keep the connection open.
    const SOCKET s = WSASocketW(AF_INET, type, type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        error = LastError();
        return NoSocket;
    }
    u_long on = nonBlocking ? 1 : 0;
    // A new socket blocks by default, so the mode is changed only on request. The error is read
    // before closesocket, which could overwrite it.
    if (nonBlocking && ioctlsocket(s, FIONBIO, &on) != 0) {
        error = LastError();
        closesocket(s);
        return NoSocket;
    }
    return Socket(s);
}

int StartConnect(Socket s, const Address& address)
{
    const sockaddr_in peer = SockaddrOf(address);
    if (::connect(Of(s), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return 0;
    return LastError();
}

int FinishConnect(Socket s, int ms)
{
    // A refused connect shows as an error, not as writability.
    WSAPOLLFD p{Of(s), POLLWRNORM, 0};
    const int r = WSAPoll(&p, 1, ms);
    if (r < 0) return LastError();
    if (r == 0) return ETIMEDOUT;
    int error = 0;
    int length = sizeof error;
    if (getsockopt(Of(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) return LastError();
    // SO_ERROR decides first. If it is 0 although the poll flagged an error or hang-up, the
    // connect still counts as failed and is given as refused.
    return error ? ErrnoOf(error) : ((p.revents & (POLLERR | POLLHUP)) ? ECONNREFUSED : 0);
}

int MakeBlocking(Socket s)
{
    u_long off = 0;
    return ioctlsocket(Of(s), FIONBIO, &off) == 0 ? 0 : LastError();
}

void SetNoDelay(Socket s)
{
    const BOOL one = TRUE;
    setsockopt(Of(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

int BindAnyPort(Socket s)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    return bind(Of(s), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 ? 0 : LastError();
}

void Close(Socket s, bool shutdownWrite)
{
    if (shutdownWrite) ::shutdown(Of(s), SD_SEND);
    closesocket(Of(s));
}

bool WaitReadable(Socket s, int ms) { return WaitFor(s, POLLRDNORM, POLLRDNORM | POLLHUP | POLLERR, ms); }

bool WaitWritable(Socket s, int ms) { return WaitFor(s, POLLWRNORM, POLLWRNORM, ms); }

long SendNow(Socket s, const uint8_t* bytes, uint32_t count)
{
    // Winsock raises no signal on a broken connection. A blocking socket that
    // poll found writable takes a small frame at once.
    return long(::send(Of(s), reinterpret_cast<const char*>(bytes), int(count), 0));
}

long Receive(Socket s, uint8_t* buffer, uint32_t capacity, bool dontWait, bool& wouldBlock)
{
    // Stays false when the call may block, and for a closed peer or a failed receive. Only the
    // silent socket below sets it.
    wouldBlock = false;
    if (dontWait) {
        // What waits, without blocking the blocking socket.
        u_long waiting = 0;
        // With a count above 0 the recv at the end returns at once. With 0 the poll decides: not
        // ready means silence, while ready lets recv run and report the peer's close as 0.
        if (ioctlsocket(Of(s), FIONREAD, &waiting) != 0) return -1;
        if (waiting == 0) {
            // Nothing waits: a peer that has closed reads as readable with 0 bytes.
            if (!WaitFor(s, POLLRDNORM, POLLRDNORM | POLLHUP | POLLERR, 0)) {
                wouldBlock = true;
                return -1;
            }
        }
    }
    return long(::recv(Of(s), reinterpret_cast<char*>(buffer), int(capacity), 0));
}

long SendTo(Socket s, const Address& address, const uint8_t* bytes, uint32_t count)
{
    const sockaddr_in to = SockaddrOf(address);
    return long(::sendto(Of(s), reinterpret_cast<const char*>(bytes), int(count), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to));
}

long ReceiveFrom(Socket s, uint8_t* buffer, uint32_t capacity, Address& source)
{
    sockaddr_in from{};
    int fromLength = sizeof from;
    // A datagram longer than capacity makes this call fail, where BSD sockets return the part that
    // fits.
    const int received = ::recvfrom(Of(s), reinterpret_cast<char*>(buffer), int(capacity), 0,
                                    reinterpret_cast<sockaddr*>(&from), &fromLength);
    // If nothing filled in the address, its family is still 0 and source gets valid false.
    source = AddressOf(from);
    return long(received);
}

uint16_t ServicePort(const char* service, const char* protocol)
{
    if (!Started()) return 0;
    // %SystemRoot%\System32\drivers\etc\services, the Windows services database.
    const servent* entry = getservbyname(service, protocol);
    return entry ? ntohs(uint16_t(entry->s_port)) : 0;
}

std::string ErrorText(int error)
{
    // Winsock's numbers start at WSABASEERR, 10000. Smaller ones are errno values, such as those
    // ErrnoOf returns, and the C library knows their text.
    if (error < WSABASEERR) return std::strerror(error);
    char* text = nullptr;
    // The system allocates the text and stores its address in text, hence the cast of a pointer to
    // the pointer and the LocalFree below. IGNORE_INSERTS is needed because no arguments are
    // passed for placeholders in a message.
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   DWORD(error), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<char*>(&text), 0,
                   nullptr);
    std::string result = text ? text : "Winsock error " + std::to_string(error);
    if (text) LocalFree(text);
    // System messages end in a full stop and a line break. "Refused.\r\n" becomes "Refused", which
    // fits inside a longer sentence or trace line.
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.'))
        result.pop_back();
    return result;
}

}  // namespace socket_system
