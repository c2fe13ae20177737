#include "channel.h"

int CTextReader::Feed(uint8_t byte)
{
    if (byte == '\r') {
        line_ = pending_;
        pending_.clear();
        return 1;
    }
    if (byte < 0x20 || byte >= 0x7F || pending_.size() >= 64) {
        // The tool ends every command with a CR only; anything else is noise.
        ++noise_;
        pending_.clear();
        return 0;
    }
    pending_.push_back(static_cast<char>(byte));
    return 0;
}

void CChannel::Queue(std::vector<uint8_t> bytes, uint64_t dueMs)
{
    // Answers leave in order: a quick one never overtakes a slow one.
    if (!outbox_.empty() && outbox_.back().dueMs > dueMs) dueMs = outbox_.back().dueMs;
    outbox_.push_back({dueMs, std::move(bytes)});
}

void CChannel::Pump(uint64_t nowMs)
{
    while (!outbox_.empty() && outbox_.front().dueMs <= nowMs) {
        Write(outbox_.front().bytes.data(), outbox_.front().bytes.size());
        outbox_.pop_front();
    }
}
