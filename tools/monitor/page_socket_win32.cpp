// Winsock: the same calls as page_socket_posix.cpp, the system's own way.
#include "page_socket.h"

#include <cstring>
#include <mutex>
#include <ws2tcpip.h>

namespace {

// Winsock calls fail until WSAStartup has run, so ListenOn comes here before its first one. The
// once flag lets later calls, from whatever thread, pass straight through.
void StartWinsock()
{
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

std::string SystemText(int error)
{
    // Stays empty when the system has no message for the code; the caller then gets the number, as
    // in "Winsock error 12345".
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(error), 0, text,
                   sizeof text, nullptr);
    // System messages end in a full stop and a line break, which would spoil a longer sentence
    // built around them.
    std::string out = text;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
    return out.empty() ? "Winsock error " + std::to_string(error) : out;
}

bool SetNonBlocking(SOCKET s)
{
    u_long yes = 1;
    return ioctlsocket(s, FIONBIO, &yes) == 0;
}

}  // namespace

PageSocket ListenOn(const std::string& host, int port, std::string& reason)
{
    StartWinsock();
    addrinfo hints{};
    // The address text itself decides between IPv4 and IPv6, and AI_NUMERICHOST makes a host name
    // fail here rather than wait for a name server.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    const int looked = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (looked != 0) {
        // getaddrinfo returns its error directly, and on Windows that is a Winsock code, which
        // SystemText can look up.
        reason = SystemText(looked);
        return NoSocket;
    }
    // Not inheritable, so that a child process cannot keep the port in use after this one has
    // closed it.
    const SOCKET s = WSASocketW(found->ai_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    // Saved at once, because later calls such as closesocket may replace the thread's last error.
    int error = s == INVALID_SOCKET ? WSAGetLastError() : 0;
    if (s != INVALID_SOCKET) {
        // Exclusive: another program may not take over a port that is served.
        const BOOL yes = TRUE, no = FALSE;
        setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
        // Windows makes IPv6 sockets IPv6-only by default; with that off, [::] takes IPv4 clients
        // too. It has to be set before bind.
        if (found->ai_family == AF_INET6)
            setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&no), sizeof no);
        if (bind(s, found->ai_addr, int(found->ai_addrlen)) != 0 || listen(s, 64) != 0 || !SetNonBlocking(s))
            error = WSAGetLastError();
    }
    freeaddrinfo(found);
    if (error) {
        if (s != INVALID_SOCKET) closesocket(s);
        reason = SystemText(error);
        return NoSocket;
    }
    return s;
}

PageSocket AcceptWaiting(PageSocket listener)
{
    const SOCKET s = accept(listener, nullptr, nullptr);
    if (s == INVALID_SOCKET) return NoSocket;
    // The gate reads and writes on one thread, so a blocking socket would let one client hold up
    // the others.
    if (!SetNonBlocking(s)) {
        closesocket(s);
        return NoSocket;
    }
    return s;
}

void CloseSocket(PageSocket socket) { closesocket(socket); }

void ShutdownSending(PageSocket socket) { shutdown(socket, SD_SEND); }

long ReceiveSome(PageSocket socket, char* buffer, size_t size)
{
    const int n = recv(socket, buffer, int(size), 0);
    // 0 means that the client has closed its sending side; it is passed on as it is, apart from
    // the two special results.
    if (n >= 0) return long(n);
    return WSAGetLastError() == WSAEWOULDBLOCK ? SocketWouldWait : SocketFailed;
}

long SendSome(PageSocket socket, const char* data, size_t size)
{
    const int n = send(socket, data, int(size), 0);
    // The count may be less than size, as the socket is non-blocking: sending the rest is up to
    // the caller.
    if (n > 0) return long(n);
    return n < 0 && WSAGetLastError() == WSAEWOULDBLOCK ? SocketWouldWait : SocketFailed;
}

bool WaitForSockets(std::vector<SocketWait>& waits, int timeoutMs)
{
    std::vector<WSAPOLLFD> polls(waits.size());
    for (size_t i = 0; i < waits.size(); ++i)
        polls[i] = {waits[i].socket, short(waits[i].wantWrite ? POLLOUT : POLLIN), 0};
    // WSAPoll with nothing to wait on fails: sleep instead.
    if (polls.empty()) {
        Sleep(DWORD(timeoutMs));
        return true;
    }
    const int n = WSAPoll(polls.data(), ULONG(polls.size()), timeoutMs);
    if (n < 0) return false;
    // Errors and hang-ups count as ready too, so that the next receive or send reports them. After
    // a time-out n is 0 and every flag is cleared.
    for (size_t i = 0; i < waits.size(); ++i) waits[i].ready = n > 0 && polls[i].revents != 0;
    return true;
}

