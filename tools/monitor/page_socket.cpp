/*
 * Turns socket addresses into numeric text and a port. LocalEndOf and PeerEndOf fetch the raw
 * address and hand it to EndOf, which passes the text through CanonicalAddress, so one address has
 * one spelling and can be compared as a string. WaitWritable is WaitForSockets for a single
 * socket.
 */
#include "page_socket.h"

#include <cstring>

#ifdef _WIN32
#include <ws2tcpip.h>
using AddressSize = int;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
using AddressSize = socklen_t;
#endif

// What both systems share: the address calls are the same there.
namespace {

// A family other than IPv4 and IPv6 leaves the address empty and the port 0, the same as a failed
// lookup.
SocketEnd EndOf(const sockaddr_storage& address)
{
    SocketEnd end;
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        end.port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        end.port = ntohs(v6.sin6_port);
    }
    end.address = CanonicalAddress(text);
    return end;
}

}  // namespace

SocketEnd LocalEndOf(PageSocket socket)
{
    sockaddr_storage address{};
    AddressSize size = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
    return EndOf(address);
}

SocketEnd PeerEndOf(PageSocket socket)
{
    sockaddr_storage address{};
    AddressSize size = sizeof address;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
    return EndOf(address);
}

bool WaitWritable(PageSocket socket, int timeoutMs)
{
    std::vector<SocketWait> wait{{socket, true, false}};
    // A timeout leaves ready false. True can also mean closed or failed, which the next send then
    // reports.
    return WaitForSockets(wait, timeoutMs) && wait[0].ready;
}

std::string CanonicalAddress(const std::string& text)
{
    in_addr v4{};
    in6_addr v6{};
    char out[INET6_ADDRSTRLEN] = "";
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        inet_ntop(AF_INET, &v4, out, sizeof out);
    } else if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        // After the 12 prefix bytes come the IPv4 address's four, already in network order, so
        // they are copied unchanged.
        if (std::memcmp(v6.s6_addr, mapped, sizeof mapped) == 0) {
            std::memcpy(&v4, &v6.s6_addr[12], 4);
            inet_ntop(AF_INET, &v4, out, sizeof out);
        } else {
            inet_ntop(AF_INET6, &v6, out, sizeof out);
        }
    }
    return out;
}
