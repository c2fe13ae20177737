// The socket calls the TCP link and the UDP socket make, one set per system
// (socket_system_posix.cpp: BSD sockets; socket_system_win32.cpp: Winsock,
// started once). Failures are errno values on both (Winsock's codes are
// mapped: WSAECONNREFUSED is ECONNREFUSED), so the links give one set of
// reasons everywhere.
#pragma once
#include <cstdint>
#include <string>

namespace socket_system {

using Socket = intptr_t;
constexpr Socket NoSocket = -1;

// An IPv4 address and port, both in host order; the system's sockaddr stays
// in the system's file, so that no header above sees it.
struct Address {
    bool valid = false;  // false: none (or not IPv4)
    uint32_t ip = 0;
    uint16_t port = 0;
};
enum class Kind { Stream, Datagram };

// A dotted-decimal IPv4 address. true with ip set.
[[nodiscard]] bool ParseIpv4(const char* text, uint32_t& ip);

// An IPv4 socket (TCP or UDP), not inherited by
// child processes; NoSocket with error set.
Socket Open(Kind kind, bool nonBlocking, int& error);
// Starts a connect; 0 when connected, EINPROGRESS while it goes on, else the reason.
int StartConnect(Socket s, const Address& peer);
// Waits at most ms for a started connect: 0, ETIMEDOUT or the reason.
int FinishConnect(Socket s, int ms);
// Blocking from here on. 0 or the reason.
int MakeBlocking(Socket s);
void SetNoDelay(Socket s);
// 0 bound to any local address and a port of the system's choice, else the reason.
int BindAnyPort(Socket s);
// shutdownWrite: tell the peer first that nothing more comes.
void Close(Socket s, bool shutdownWrite);

// Waits at most ms for the socket to be readable (or writable); true when it
// is, or has an error or hang-up to report (readable only). NoSocket waits ms.
bool WaitReadable(Socket s, int ms);
bool WaitWritable(Socket s, int ms);

// Sends without waiting and without a broken-pipe signal: bytes sent, or -1.
long SendNow(Socket s, const uint8_t* bytes, uint32_t count);
// Receives what waits (dontWait) or blocks until something does: bytes, 0 when
// the peer has closed, -1 on failure; wouldBlock tells a silent socket apart.
long Receive(Socket s, uint8_t* buffer, uint32_t capacity, bool dontWait, bool& wouldBlock);
long SendTo(Socket s, const Address& to, const uint8_t* bytes, uint32_t count);
long ReceiveFrom(Socket s, uint8_t* buffer, uint32_t capacity, Address& from);

// The port of a service of the services database in host order, 0 when it has none.
uint16_t ServicePort(const char* service, const char* protocol);
// The system's text of an errno value from these calls.
std::string ErrorText(int error);

}  // namespace socket_system
