/*
 * Decides whether the host named in a request is one this monitor answers to. Configured names,
 * the bound address and the header's host all pass through Comparable, so that different spellings
 * of one address or name match as plain strings. Accepts makes the decision, and Accepted lists
 * the same choices in words for the refusal.
 */
#include "host_check.h"

#include <algorithm>
#include <cctype>

#include "page_socket.h"

namespace {

std::string Lower(std::string text)
{
    // tolower is undefined for negative values, hence the unsigned char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// An IP address in its canonical text, a name in lower case.
std::string Comparable(const std::string& host)
{
    const std::string address = CanonicalAddress(host);
    return address.empty() ? Lower(host) : address;
}

// The host part of a Host header ("[::1]:8080" gives "::1"), or "" when the
// header is malformed.
std::string HostPart(const std::string& header)
{
    std::string host = header;
    std::string port;
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos) return "";
        port = host.substr(close + 1);
        // For "[::1]:8080" the bracket closes at index 4, so three characters are taken: "::1".
        host = host.substr(1, close - 1);
        if (!port.empty() && port[0] != ':') return "";
        if (!port.empty()) port.erase(0, 1);
    } else if (const size_t colon = host.find(':'); colon != std::string::npos) {
        // Splits at the first colon, so an IPv6 address without brackets leaves a colon in the
        // port and fails the digit test.
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    // An empty port passes, so "line-pc:" is read as "line-pc".
    if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) return "";
    return host;
}

}  // namespace

CHostCheck::CHostCheck(const std::string& boundHost, std::vector<std::string> names)
    : boundHost_(Comparable(boundHost)), names_(std::move(names))
{
    for (std::string& name : names_) name = Comparable(name);
}

bool CHostCheck::Accepts(const std::string& hostHeader, const std::string& localAddress) const
{
    const std::string host = HostPart(hostHeader);
    // A missing or malformed header ends here, before any comparison.
    if (host.empty()) return false;
    const std::string named = Comparable(host);
    if (named == "localhost" || named == boundHost_ || named == Comparable(localAddress)) return true;
    return std::find(names_.begin(), names_.end(), named) != names_.end();
}

std::string CHostCheck::Accepted(const std::string& localAddress) const
{
    std::vector<std::string> all = {boundHost_};
    const std::string local = Comparable(localAddress);
    // Listed once when the monitor listens on that very address.
    if (local != boundHost_) all.push_back(local);
    all.push_back("localhost");
    all.insert(all.end(), names_.begin(), names_.end());
    std::string text;
    // The list has at least two entries, so the last one is always joined with " or ".
    for (size_t i = 0; i < all.size(); ++i) text += (i == 0 ? "" : i + 1 == all.size() ? " or " : ", ") + all[i];
    return text;
}

std::string AllowedHostProblem(const std::string& text)
{
    // Addresses are tried first because the colons of IPv6 would fail the character test below.
    if (!CanonicalAddress(text).empty()) return "";
    if (text.empty() || text.size() > 253) return "a host name has 1 to 253 characters";
    const bool plain = std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.';
    });
    if (!plain) return "a host name has only letters, digits, '-' and '.' (or give an IP address)";
    return "";
}
