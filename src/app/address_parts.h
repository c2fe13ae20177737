// The IP address as the operator typed it, part by part: each part 0 to 255
// and none left empty. Every window refuses another address with the same
// sentence before Check, Update, Restore or Product Versions reach the product.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

using AddressParts = std::array<std::string, 4>;

// Why one part is refused ("empty", "300 is over 255"); empty when it is good.
std::string AddressPartProblem(const std::string& part);

// The first refused part (0 to 3), -1 when every part is good.
int RefusedAddressPart(const AddressParts& parts);

// The address the parts give; none while a part is refused.
std::optional<std::array<uint8_t, 4>> AddressOfParts(const AddressParts& parts);

// The sentence that refuses the address; empty when it is good.
std::string AddressPartsProblem(const AddressParts& parts);
