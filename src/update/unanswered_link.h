// Why a link the product should have answered on carried no answer, for the
// operator, when the link itself tells: its own bytes came back, or nothing
// came at all.
#pragma once
#include <cstdint>
#include <string>

class CTargetProtocol;

// "COM1 (/dev/ttyS0) echoes what it is sent: ..." or "no answer on COM1
// (/dev/ttyS0) within 20 s: ..." (the time since the engine's first open);
// empty when some peer did talk (the failure report says what went wrong
// then).
std::string UnansweredLinkReason(const CTargetProtocol& engine, uint64_t nowMicros);
