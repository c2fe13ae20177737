/*
 * Splits a listening address into host and port and checks both. A leading bracket means IPv6,
 * otherwise a colon means IPv4, and text with neither is a port alone, which keeps the default
 * host. The result is built in a local copy, so a failed call leaves the caller's address as it
 * was.
 */
#include "serve_address.h"
#include "platform/server_socket.h"

#include <cctype>

namespace {

bool ParsePort(const std::string& text, int& port)
{
    // Five digits at most keep std::stoi within int: 99999 still converts and then fails the range
    // check.
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    port = std::stoi(text);
    return port <= 65535;
}

}  // namespace

int ParseServeAddress(const std::string& text, ServeAddress& out, std::string& problem)
{
    ServeAddress address;
    std::string portText = text;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find("]:");
        if (close == std::string::npos) {
            problem = "\"" + text + "\": an IPv6 address is written [ADDRESS]:PORT";
            return 0;
        }
        address.host = text.substr(1, close - 1);
        // "[::1]:8080" gives the host "::1" and the port text "8080".
        portText = text.substr(close + 2);
        if (!IsNumericAddress(address.host, true)) {
            problem = "\"" + text + "\": " + address.host + " is not an IPv6 address";
            return 0;
        }
    } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
        address.host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (!IsNumericAddress(address.host, false)) {
            problem = "\"" + text + "\": " + address.host + " is not an IPv4 address (A.B.C.D, or [IPv6])";
            return 0;
        }
    }
    if (!ParsePort(portText, address.port)) {
        problem = "\"" + text + "\": the port must be a number from 0 to 65535";
        return 0;
    }
    out = address;
    return 1;
}
