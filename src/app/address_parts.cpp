#include "app/address_parts.h"

namespace {

constexpr int MaxPart = 255;

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The value of a part of digits only; -1 for anything else.
int PartValue(const std::string& part)
{
    if (part.empty() || part.size() > 3) return part.empty() ? -1 : MaxPart + 1;
    int value = 0;
    for (const char c : part) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::string AddressPartProblem(const std::string& part)
{
    const std::string text = Trimmed(part);
    if (text.empty()) return "empty";
    const int value = PartValue(text);
    if (value < 0) return "\"" + text + "\", not a number";
    if (value > MaxPart) return text + " is over 255";
    return std::string();
}

int RefusedAddressPart(const AddressParts& parts)
{
    for (size_t i = 0; i < parts.size(); ++i)
        if (!AddressPartProblem(parts[i]).empty()) return int(i);
    return -1;
}

std::optional<std::array<uint8_t, 4>> AddressOfParts(const AddressParts& parts)
{
    if (RefusedAddressPart(parts) >= 0) return std::nullopt;
    std::array<uint8_t, 4> address{};
    for (size_t i = 0; i < parts.size(); ++i) address[i] = uint8_t(PartValue(Trimmed(parts[i])));
    return address;
}

std::string AddressPartsProblem(const AddressParts& parts)
{
    const int refused = RefusedAddressPart(parts);
    if (refused < 0) return std::string();
    std::string dotted;
    for (size_t i = 0; i < parts.size(); ++i) dotted += (i ? "." : "") + Trimmed(parts[i]);
    const std::string part = Trimmed(parts[size_t(refused)]);
    const std::string what = part.empty() ? "empty" : part;
    return "The IP address " + dotted + " is refused: its part " + std::to_string(refused + 1) + " is " + what +
           ", and each part is 0 to 255.";
}
