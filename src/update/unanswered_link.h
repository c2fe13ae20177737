// Why a link the product should have answered on carried no answer, for the
// operator, when the link itself tells: its own bytes came back, or nothing
// came at all.
#pragma once
#include <cstdint>
#include <string>

class CTargetProtocol;

// "COM1 (/dev/ttyS0) echoes what it is sent: ...", "no answer on COM1
// (/dev/ttyS0) within 20 s: ..." (the time since the engine's first open), or
// "no answer of the product on COM1 (...) within 28 s, though 5000 bytes
// came: ..." when the line talked but never as the product does; empty when
// the product did answer something (the failure report says what went wrong
// then).
std::string UnansweredLinkReason(const CTargetProtocol& engine, uint64_t nowMicros);
