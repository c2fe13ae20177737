/*
 * Checks the four typed parts of an IPv4 address and turns them into bytes. PartValue reads one
 * part, and the messages, the index of the first refused part and the parsed address all rest on
 * it, so they agree on what is accepted. No state is kept between calls.
 */
#include "app/ip_address_parts.h"

namespace {

constexpr int MaxPart = 255;

// The part's value, -1 when it is empty or holds anything but up to three digits.
int PartValue(const std::string& part)
{
    // More than three characters gives 256 without reading them, so "1000" is reported as over 255
    // and the sum below cannot pass 999.
    if (part.empty() || part.size() > 3) return part.empty() ? -1 : MaxPart + 1;
    int value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::string IpAddressPartProblem(const std::string& part)
{
    const int value = PartValue(part);
    // Tested before the sign, because PartValue gives -1 for an empty part too.
    if (part.empty()) return "empty";
    if (value < 0) return "\"" + part + "\" is not a number";
    if (value > MaxPart) return part + " is over 255";
    return std::string();
}

int RefusedIpAddressPart(const IpAddressParts& parts)
{
    for (size_t i = 0; i < parts.size(); ++i)
        if (!IpAddressPartProblem(parts[i]).empty()) return int(i);
    return -1;
}

std::optional<std::array<uint8_t, 4>> ParseIpAddressParts(const IpAddressParts& parts)
{
    if (RefusedIpAddressPart(parts) >= 0) return std::nullopt;
    std::array<uint8_t, 4> address{};
    // The narrowing loses nothing: the check above lets only 0 to 255 through.
    for (size_t i = 0; i < parts.size(); ++i) address[i] = uint8_t(PartValue(parts[i]));
    return address;
}

std::string IpAddressProblem(const IpAddressParts& parts)
{
    const int refused = RefusedIpAddressPart(parts);
    if (refused < 0) return std::string();
    const std::string dotted = parts[0] + "." + parts[1] + "." + parts[2] + "." + parts[3];
    const std::string& part = parts[size_t(refused)];
    const std::string what = part.empty() ? "empty" : part;
    return "The IP address " + dotted + " is refused: its part " + std::to_string(refused + 1) + " is " + what +
           ", and each part is 0 to 255.";
}
