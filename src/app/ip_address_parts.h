// The four parts of an IP address as the operator typed them: each must be
// a number from 0 to 255. The windows refuse to start a command that talks
// to the product with an address that is not.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

using IpAddressParts = std::array<std::string, 4>;

// The address, or none when a part is empty, not a number or over 255.
std::optional<std::array<uint8_t, 4>> ParseIpAddressParts(const IpAddressParts& parts);
// Why one part is refused ("empty", "300 is over 255"), for its field; empty when it is not.
std::string IpAddressPartProblem(const std::string& part);
// Index of the first part that is refused, -1 when none is.
int RefusedIpAddressPart(const IpAddressParts& parts);
// Why the address is refused, for the box; empty when it is not.
std::string IpAddressProblem(const IpAddressParts& parts);
