// One way into the product: the serial line, or one TCP connection to the
// frame port or to port 23. Each keeps its own receive state and an outbox
// of answers that leave when they are due (erase time, slow answers).
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "frames.h"

// Printable text up to a carriage return; any other byte ends the line as noise.
class CTextReader {
public:
    // 1 when a line is complete (Line() without the CR), else 0.
    int Feed(uint8_t byte);
    const std::string& Line() const { return line_; }
    void Reset() { pending_.clear(); }
    size_t NoiseCount() const { return noise_; }

private:
    std::string pending_;
    std::string line_;
    size_t noise_ = 0;
};

// A program or parameter upload in progress: the frames and which one waits
// for the tool's 'A'.
struct Upload {
    bool active = false;
    uint8_t target = 0;
    std::vector<std::vector<uint8_t>> frames;
    size_t index = 0;
    uint64_t sentAtMs = 0;
    int resends = 0;
};

class CChannel {
public:
    virtual ~CChannel() = default;
    // Writes what it can; the serial line drops what the tool does not read.
    virtual void Write(const uint8_t* bytes, size_t n) = 0;
    // Baud index the tool's end of a serial line is set to; -1 on TCP.
    virtual int ToolBaudIndex() { return -1; }
    virtual bool IsSerial() const { return false; }

    std::string name;           // transcript channel name
    bool carriesFrames = true;  // false on port 23
    CFrameReader frames;
    CTextReader text;
    Upload upload;
    bool closeRequested = false;

    void Queue(std::vector<uint8_t> bytes, uint64_t dueMs);
    void Pump(uint64_t nowMs);
    uint64_t NextDueMs() const { return outbox_.empty() ? 0 : outbox_.front().dueMs; }
    bool OutboxEmpty() const { return outbox_.empty(); }
    void ClearOutbox() { outbox_.clear(); }

private:
    struct Pending {
        uint64_t dueMs;
        std::vector<uint8_t> bytes;
    };
    std::deque<Pending> outbox_;
};
