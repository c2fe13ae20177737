// One direction of a serial line at its bit rate: 8N1, ten bit times a byte.
// A byte put on the line arrives when its stop bit has passed, one byte time
// after the byte before it (or after it was put, when the line was idle).
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class CLinePacer {
public:
    // Bytes handed to the line at nowNs, sent at bitsPerSecond.
    void Put(const uint8_t* bytes, size_t n, uint64_t nowNs, uint32_t bitsPerSecond);
    // Moves the bytes that have arrived by nowNs into out; their number.
    // lastNs: when the last of them arrived (unchanged when none).
    size_t Take(uint64_t nowNs, std::vector<uint8_t>& out, uint64_t* lastNs = nullptr);
    // When to look again: when the last byte on the line arrives, but no later
    // than a millisecond after the next one (as a UART hands on its FIFO);
    // 0 when the line is idle.
    uint64_t NextLookNs(uint64_t nowNs) const;
    void Clear() { bytes_.clear(); }
    bool Idle() const { return bytes_.empty(); }

    static uint64_t ByteNs(uint32_t bitsPerSecond)
    {
        return 10ull * 1000000000ull / (bitsPerSecond ? bitsPerSecond : 9600);
    }

private:
    struct OnLine {
        uint64_t arrivesNs;
        uint8_t byte;
    };
    std::deque<OnLine> bytes_;
    uint64_t lineFreeNs_ = 0;  // when the last byte put has arrived
};
