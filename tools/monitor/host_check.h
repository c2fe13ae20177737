// Which Host a request may name. A page that a browser fetched under a name
// of someone else's (a DNS rebinding attack: a site whose name is made to
// point at this machine) names that site in Host, and is answered 421 with
// nothing from the table. Accepted: the address the monitor was told to
// listen on, the address the connection came in on (for 0.0.0.0 or [::]),
// localhost, and the names given with --allow-host; the port is not
// compared.
#pragma once
#include <string>
#include <vector>

class CHostCheck {
public:
    CHostCheck(const std::string& boundHost, std::vector<std::string> names);

    bool Accepts(const std::string& hostHeader, const std::string& localAddress) const;
    // For the refusal: "127.0.0.1, localhost or line-pc".
    std::string Accepted(const std::string& localAddress) const;

private:
    std::string boundHost_;           // canonical
    std::vector<std::string> names_;  // lower case, IP addresses canonical
};

// Whether text may be given with --allow-host: a host name (letters, digits,
// '-' and '.') or an IP address. "" when it may, else the reason.
std::string AllowedHostProblem(const std::string& text);
