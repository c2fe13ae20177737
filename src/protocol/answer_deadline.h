// The overall limit of an answer wait. The quiet-gap budget of a wait starts
// again with every byte, so a peer that keeps talking without giving the
// answer (a module printing its log, line noise) would keep the wait alive
// for ever. Every such wait therefore also ends, as a time-out, once it has
// lasted its quiet-gap budget plus the time the longest answer takes on the
// slowest line: 1035 bytes (the largest frame, and the longest line the
// receive buffer holds) at 9600 bps with 10 bits a byte, 1079 ms.
#pragma once
#include <cstdint>

#include "platform/clock.h"

constexpr uint32_t LongestAnswerBytes = 1035;
constexpr uint32_t SlowestLineBitsPerSecond = 9600;
constexpr uint32_t LineBitsPerByte = 10;  // start bit, 8 data bits, stop bit
constexpr uint32_t LongestAnswerMillis =
    (LongestAnswerBytes * LineBitsPerByte * 1000u + SlowestLineBitsPerSecond - 1) / SlowestLineBitsPerSecond;

class CAnswerDeadline {
public:
    // A wait of budgetTicks quiet 10 ms ticks, from now.
    CAnswerDeadline(IClock& clock, uint32_t budgetTicks)
        : clock_(clock), endMicros_(clock.NowMicros() + (uint64_t(budgetTicks) * 10u + LongestAnswerMillis) * 1000u)
    {
    }

    bool Passed() const { return clock_.NowMicros() >= endMicros_; }

private:
    IClock& clock_;
    uint64_t endMicros_;
};
