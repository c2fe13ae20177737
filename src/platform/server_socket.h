// What a program that serves on a socket of its own (kestrune-monitor's
// page) needs from the system besides its HTTP library.
#pragma once
#include <cstdint>
#include <string>

// Whether text is a numeric IPv4 (or, with v6, IPv6) address.
[[nodiscard]] bool IsNumericAddress(const std::string& text, bool v6);
// A listening socket that can be bound again at once after a restart, but
// that no second server can share while it is bound.
void SetExclusiveRebind(intptr_t socket);
