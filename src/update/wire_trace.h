// CWireTrace: the wire trace of a run. Every link's bytes become lines as a
// protocol analyser shows them: time since the trace began, channel,
// direction, the frame or text decoded, its bytes in hex and as characters.
// One line per frame, text line, TFTP datagram or link event. The links only
// copy their bytes into a hand-over buffer; a writer thread of the trace's own
// decodes them and writes the file in large pieces, so the run is not slowed.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/link_trace.h"
#include "link/trace_format.h"
#include "platform/clock.h"

class CWireTrace : public ILinkTrace {
public:
    // Writes to fd, which it closes at the end (after every line); times count from now.
    CWireTrace(int fd, IClock& clock);
    ~CWireTrace() override;

    CWireTrace(const CWireTrace&) = delete;
    CWireTrace& operator=(const CWireTrace&) = delete;

    // The slot count of the product's 'I' answers (12 + 6k bytes): a
    // received 'I' frame has no length field of its own.
    void SetInfoSlotCount(uint8_t count) override { infoSlots_.store(count); }

    void LinkBytes(TraceChannel channel, uint16_t port, TraceDirection direction, const uint8_t* bytes,
                   uint32_t count) override;
    void LinkEvent(TraceChannel channel, uint16_t port, const std::string& text) override;

    // Writes out every line so far, unfinished received bytes included.
    // false when the file refused a write; Error() then says why (the run
    // goes on, the trace stops).
    bool Flush();
    std::string Error() const;

private:
    // Received bytes of one channel not yet a whole frame or line.
    struct Pending {
        TraceChannel channel;
        uint16_t port;
        uint64_t firstMicros = 0;
        std::vector<uint8_t> bytes;
    };

    // The caller's side: one record into the hand-over buffer.
    void Post(uint8_t kind, TraceChannel channel, uint16_t port, TraceDirection direction, const uint8_t* bytes,
              uint32_t count);
    // The writer's side: its loop, and the records it took.
    void RunWriter();
    void Take(const std::vector<uint8_t>& records);

    Pending& PendingOf(TraceChannel channel, uint16_t port);
    // Emits every whole frame or line at the front of pending; all of it when flushing.
    void Drain(Pending& pending, bool flushing, uint64_t now);
    void DrainAll(uint64_t now);
    // Length of the unit at the front of pending: a frame, a text line or
    // noise before a frame; 0 while it is not complete.
    uint32_t UnitLength(const Pending& pending, const uint8_t* bytes, uint32_t count, bool flushing) const;
    void EmitLine(uint64_t micros, TraceChannel channel, uint16_t port, TraceDirection direction, const uint8_t* bytes,
                  uint32_t count);
    void AppendHead(uint64_t micros, TraceChannel channel, uint16_t port, const char* mark);
    void WriteOut(bool always);

    int fd_;
    IClock& clock_;
    uint64_t startMicros_;
    std::atomic<uint8_t> infoSlots_{0};

    // Shared with the writer, under mutex_.
    mutable std::mutex mutex_;
    std::condition_variable wakeWriter_;
    std::condition_variable flushed_;
    std::vector<uint8_t> incoming_;
    uint64_t flushWanted_ = 0;
    uint64_t flushDone_ = 0;
    bool stop_ = false;
    std::string error_;

    // The writer's own.
    std::vector<Pending> pending_;
    std::string out_;
    std::string writeError_;
    std::thread writer_;
};
