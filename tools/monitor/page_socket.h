// The few socket calls the page server makes itself, so that its gate reads
// every request head before the HTTP library sees a byte: one file per
// system (page_socket_posix.cpp, page_socket_win32.cpp) behind these.
// Every socket this gives out is non-blocking.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601  // inet_pton, inet_ntop and WSAPoll
#endif
#include <winsock2.h>
using PageSocket = SOCKET;
#else
using PageSocket = int;
#endif
constexpr PageSocket NoSocket = PageSocket(~PageSocket(0));

struct SocketEnd {
    std::string address;  // numeric, an IPv4-mapped IPv6 address as IPv4
    int port = 0;
};

// A listening socket on host:port (port 0: any free one), or NoSocket and
// the system's reason.
PageSocket ListenOn(const std::string& host, int port, std::string& reason);
// The next waiting connection, or NoSocket when none waits.
PageSocket AcceptWaiting(PageSocket listener);
SocketEnd LocalEndOf(PageSocket socket);
SocketEnd PeerEndOf(PageSocket socket);
void CloseSocket(PageSocket socket);
// No more sending; what the peer sends can still be read.
void ShutdownSending(PageSocket socket);

// Bytes read (> 0), 0 at the peer's end, SocketWouldWait, or SocketFailed.
constexpr long SocketWouldWait = -1;
constexpr long SocketFailed = -2;
long ReceiveSome(PageSocket socket, char* buffer, size_t size);
// Bytes sent (> 0), SocketWouldWait or SocketFailed; never raises SIGPIPE.
long SendSome(PageSocket socket, const char* data, size_t size);

struct SocketWait {
    PageSocket socket = NoSocket;
    bool wantWrite = false;  // else readable
    bool ready = false;      // readable, writable, closed or failed
};
// Waits up to timeoutMs for any of them; false when the wait itself failed.
bool WaitForSockets(std::vector<SocketWait>& waits, int timeoutMs);
// Waits up to timeoutMs until the socket can take more.
bool WaitWritable(PageSocket socket, int timeoutMs);

// The canonical text of an IPv4 or IPv6 address ("::FFFF:10.0.0.1" gives
// "10.0.0.1"), or "" when text is not one.
std::string CanonicalAddress(const std::string& text);
