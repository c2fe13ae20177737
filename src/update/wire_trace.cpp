#include "update/wire_trace.h"

#include "link/trace_format.h"
#include "platform/file_system.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Written out once this much has gathered: few system calls per run.
constexpr size_t WriteChunk = 256 * 1024;
// Received bytes that never make a frame or a line are shown at this length.
constexpr uint32_t LongestUnit = 4096;

// A record in the hand-over buffer: kind, channel, direction, port, time,
// length, then the bytes (or an event's text).
enum RecordKind : uint8_t { RecordBytes = 0, RecordEvent = 1 };
// 17 bytes, with the port at offset 3, the time at 5 and the length at 13. Post and Take both use
// these offsets, so a change here has to be made in both.
constexpr size_t RecordHead = 1 + 1 + 1 + 2 + 8 + 4;
// The writer is woken once this much has gathered (or every WakeMillis).
constexpr size_t WakeBytes = 64 * 1024;
constexpr int WakeMillis = 100;

// Auto decides at the front of each unit: 0xAA starts a frame, anything else is read as text.
enum class Framing { Auto, Frames, Text };

Framing FramingOf(TraceChannel channel, uint16_t port)
{
    if (channel == TraceChannel::Serial) return Framing::Auto;  // text at 9600, then frames
    return port == TraceTextPort || port == TraceModulePort ? Framing::Text : Framing::Frames;
}

uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }


}  // namespace

CWireTrace::CWireTrace(int fd, IClock& clock) : fd_(fd), clock_(clock), startMicros_(clock.NowMicros())
{
    out_.reserve(WriteChunk + 8192);
    out_ = TraceHeadText + std::to_string(TraceFormatVersion) + "\n";
    incoming_.reserve(WakeBytes * 2);
    writer_ = std::thread([this] { RunWriter(); });
}

// The writer returns only after a round that leaves incoming_ empty, so joining it first gets the
// last records out before the descriptor is closed.
CWireTrace::~CWireTrace()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wakeWriter_.notify_one();
    writer_.join();
    if (fd_ >= 0) CloseDescriptor(fd_);
}

// Received bytes wait separately for each channel and port, so an unfinished frame on one does not
// mix with another's. Entries are added at first use and stay.
CWireTrace::Pending& CWireTrace::PendingOf(TraceChannel channel, uint16_t port)
{
    for (Pending& p : pending_)
        if (p.channel == channel && p.port == port) return p;
    pending_.push_back(Pending{channel, port, 0, {}});
    pending_.back().bytes.reserve(LongestUnit);
    return pending_.back();
}

void CWireTrace::Post(uint8_t kind, TraceChannel channel, uint16_t port, TraceDirection direction, const uint8_t* bytes,
                      uint32_t count)
{
    // The time is read before the lock, so waiting for the mutex does not shift it.
    const uint64_t now = clock_.NowMicros();
    uint8_t head[RecordHead];
    head[0] = kind;
    head[1] = uint8_t(channel);
    head[2] = uint8_t(direction);
    // Copied with memcpy because these offsets are not aligned; the byte order is the machine's
    // own, which Take reads back in the same process.
    std::memcpy(head + 3, &port, 2);
    std::memcpy(head + 5, &now, 8);
    std::memcpy(head + 13, &count, 4);
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Head and bytes go in under one lock, so records from different threads never interleave
        // and the writer finds whole ones.
        incoming_.insert(incoming_.end(), head, head + RecordHead);
        incoming_.insert(incoming_.end(), bytes, bytes + count);
        wake = incoming_.size() >= WakeBytes;
    }
    if (wake) wakeWriter_.notify_one();
}

void CWireTrace::LinkBytes(TraceChannel channel, uint16_t port, TraceDirection direction, const uint8_t* bytes,
                           uint32_t count)
{
    Post(RecordBytes, channel, port, direction, bytes, count);
}

void CWireTrace::LinkEvent(TraceChannel channel, uint16_t port, const std::string& text)
{
    const std::string line = TraceEventText(text);
    Post(RecordEvent, channel, port, TraceDirection::Sent, reinterpret_cast<const uint8_t*>(line.data()),
         uint32_t(line.size()));
}

void CWireTrace::Take(const std::vector<uint8_t>& records)
{
    size_t at = 0;
    while (at + RecordHead <= records.size()) {
        const uint8_t* head = records.data() + at;
        const auto channel = TraceChannel(head[1]);
        const auto direction = TraceDirection(head[2]);
        uint16_t port;
        uint64_t now;
        uint32_t count;
        std::memcpy(&port, head + 3, 2);
        std::memcpy(&now, head + 5, 8);
        std::memcpy(&count, head + 13, 4);
        const uint8_t* bytes = head + RecordHead;
        at += RecordHead + count;
        if (head[0] == RecordEvent) {
            DrainAll(now);
            AppendHead(now, channel, port, TraceMarkEvent);
            out_.append(reinterpret_cast<const char*>(bytes), count);
            out_ += '\n';
        } else if (channel == TraceChannel::Udp) {
            EmitLine(now, channel, port, direction, bytes, count);  // a datagram is a packet
        } else if (direction == TraceDirection::Sent) {
            // Each write is one frame or command text; what came before it, on
            // any channel, is shown first, so that the lines keep their order.
            DrainAll(now);
            EmitLine(now, channel, port, direction, bytes, count);
        } else {
            Pending& pending = PendingOf(channel, port);
            if (pending.bytes.empty()) pending.firstMicros = now;
            pending.bytes.insert(pending.bytes.end(), bytes, bytes + count);
            Drain(pending, false, now);
        }
        WriteOut(false);
    }
}

void CWireTrace::RunWriter()
{
    std::vector<uint8_t> records;
    records.reserve(WakeBytes * 2);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wakeWriter_.wait_for(lock, std::chrono::milliseconds(WakeMillis),
                             [this] { return stop_ || flushWanted_ != flushDone_ || incoming_.size() >= WakeBytes; });
        records.swap(incoming_);
        const uint64_t wanted = flushWanted_;
        const bool stopping = stop_;
        lock.unlock();
        Take(records);
        records.clear();
        if (wanted != flushDone_ || stopping) {
            DrainAll(0);
            WriteOut(true);
        }
        lock.lock();
        if (!writeError_.empty() && error_.empty()) error_ = writeError_;
        if (wanted != flushDone_) {
            flushDone_ = wanted;
            flushed_.notify_all();
        }
        if (stopping && incoming_.empty()) return;
    }
}

// Length of the unit at the front of the received bytes, or 0 when more must arrive first. With
// flushing set and n above 0 it never returns 0, which lets Drain empty the buffer.
uint32_t CWireTrace::UnitLength(const Pending& pending, const uint8_t* b, uint32_t n, bool flushing) const
{
    if (n == 0) return 0;
    const Framing framing = FramingOf(pending.channel, pending.port);

    if (framing != Framing::Text && b[0] == 0xAA) {
        uint32_t length = 0;
        if (n >= 2) {
            switch (b[1]) {
            case 'E': length = 5; break;
            case 'I': length = 6u * (uint32_t(infoSlots_) + 2u); break;
            case 'D':
            // 10 bytes before the data and 1 checksum byte after it: a count field of 256 makes a
            // frame of 267 bytes. Below 6 bytes the field has not arrived yet and the length stays
            // unknown.
            case 'P': length = n >= 6 ? Be16(b + 4) + 11u : 0; break;
            default: length = 4; break;
            }
        }
        if (length != 0 && length <= n) return length;
        // An incomplete frame waits for its rest; on a flush, or once 4096 bytes have gathered,
        // what is there goes out as one unit.
        return flushing || n >= LongestUnit ? (length != 0 && length < n ? length : n) : 0;
    }
    // A text line ends with its CR (and an LF right after it) or LF; on a
    // frame channel, noise runs up to the next start byte.
    for (uint32_t i = 0; i < n; ++i) {
        if (framing != Framing::Text && b[i] == 0xAA && i > 0) return i;
        // On a frame channel CR and LF are ordinary bytes and end nothing.
        if (framing == Framing::Frames) continue;
        if (b[i] == '\n') return i + 1;
        // "OK" and CR alone waits, since the CR is the last byte; with an LF behind it the unit is
        // 4 bytes, and with any other byte behind it 3.
        if (b[i] == '\r') {
            if (i + 1 < n) return b[i + 1] == '\n' ? i + 2 : i + 1;
            return flushing ? n : 0;  // an LF may follow
        }
    }
    return flushing || n >= LongestUnit ? n : 0;
}

void CWireTrace::Drain(Pending& pending, bool flushing, uint64_t now)
{
    uint32_t done = 0;
    const uint32_t n = uint32_t(pending.bytes.size());
    while (done < n) {
        const uint8_t* front = pending.bytes.data() + done;
        const uint32_t length = UnitLength(pending, front, n - done, flushing);
        if (length == 0) break;
        EmitLine(pending.firstMicros, pending.channel, pending.port, TraceDirection::Received, front, length);
        done += length;
    }
    // Removed once after the loop, so the bytes left over are moved a single time however many
    // units went out.
    if (done > 0) pending.bytes.erase(pending.bytes.begin(), pending.bytes.begin() + done);
    // What is left takes the time of the record that completed the units before it.
    if (!pending.bytes.empty() && done > 0) pending.firstMicros = now;
}

void CWireTrace::DrainAll(uint64_t now)
{
    for (Pending& p : pending_) Drain(p, true, now);
}

void CWireTrace::AppendHead(uint64_t micros, TraceChannel channel, uint16_t port, const char* mark)
{
    const uint64_t t = micros >= startMicros_ ? micros - startMicros_ : 0;
    const std::string name = TraceChannelName(channel, port);
    char head[64];
    std::snprintf(head, sizeof head, "%6llu.%06llu %-12s %s ", static_cast<unsigned long long>(t / 1000000u),
                  static_cast<unsigned long long>(t % 1000000u), name.c_str(), mark);
    out_ += head;
}

void CWireTrace::EmitLine(uint64_t micros, TraceChannel channel, uint16_t port, TraceDirection direction,
                          const uint8_t* bytes, uint32_t count)
{
    static const char Hex[] = "0123456789ABCDEF";
    AppendHead(micros, channel, port, direction == TraceDirection::Sent ? TraceMarkSent : TraceMarkReceived);
    out_ += channel == TraceChannel::Udp ? DecodeTftp(bytes, count) : DecodeFrame(bytes, count, direction);
    char length[24];
    std::snprintf(length, sizeof length, "  [%u] ", count);
    out_ += length;
    // Hex and characters written in place: the long lines of a transfer cost little.
    const size_t at = out_.size();
    out_.resize(at + size_t(count) * 4 + 3);
    char* p = &out_[at];
    for (uint32_t i = 0; i < count; ++i) {
        *p++ = Hex[bytes[i] >> 4];
        *p++ = Hex[bytes[i] & 15];
        *p++ = ' ';
    }
    *p++ = '|';
    for (uint32_t i = 0; i < count; ++i) *p++ = bytes[i] >= 0x20 && bytes[i] < 0x7F ? char(bytes[i]) : '.';
    *p++ = '|';
    *p++ = '\n';
}

// After the first failed write nothing more is written, but the text is still dropped, so a full
// disk does not make the buffer grow through a long run.
void CWireTrace::WriteOut(bool always)
{
    if (out_.empty() || (!always && out_.size() < WriteChunk)) return;
    if (writeError_.empty())
        if (const int failure = WriteAll(fd_, out_.data(), out_.size())) writeError_ = std::strerror(failure);
    out_.clear();
}

// Blocks until the writer has finished a round that began after this call. The number lets several
// threads wait at once, each for its own round. False means that some write has failed, perhaps
// long before this flush.
bool CWireTrace::Flush()
{
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t wanted = ++flushWanted_;
    wakeWriter_.notify_one();
    flushed_.wait(lock, [&] { return flushDone_ >= wanted; });
    return error_.empty();
}

std::string CWireTrace::Error() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}
