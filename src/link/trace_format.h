// The wire trace's text format, in one place: the trace writes its lines
// with it, and kestrune-sim's replay and the tests read them back with it.
//
//   # kestrune wire trace 2
//       5.006790 frame:5000   ← 01 'A'  [4] AA 41 01 EC |.A..|
//       5.005755 frame:5000   * connected to 127.0.0.5
//
// Seconds since the trace began, the channel (serial, text:23, frame:N,
// module:5001, tftp:N with N the peer's port), a mark (→ the tool sent,
// ← it received, * an event) and the rest: for bytes, the decoded unit, its
// length and every byte in hex (the truth; the decoded text is for people)
// and as characters. A trace without the head line is of format 1, which
// had no "closed by the product" and "stop requested" events.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "link/link_trace.h"

constexpr int TraceFormatVersion = 2;
// The first line of a trace: this text and the format's number.
extern const char* const TraceHeadText;
extern const char* const TraceMarkSent;
extern const char* const TraceMarkReceived;
extern const char* const TraceMarkEvent;
// Events of the tool itself, not of one link, are on this channel.
extern const char* const TraceToolChannel;
// The event a link writes when the product ended its connection.
extern const char* const TraceClosedByProduct;
// The event written when the operator stopped the run (Ctrl-C, Stop).
extern const char* const TraceStopRequested;

constexpr uint16_t TraceTextPort = 23;
constexpr uint16_t TraceModulePort = 5001;

// "serial", "text:23", "module:5001", "frame:5000", "tftp:69".
std::string TraceChannelName(TraceChannel channel, uint16_t port);

// The decoded part of a trace line: "02 'L' area 0 ver 0x0205 0x008000..0x00FFFF",
// "\"RBSTART\\r\"", "DATA 3 +512".
std::string DecodeFrame(const uint8_t* bytes, uint32_t count, TraceDirection direction);
std::string DecodeTftp(const uint8_t* bytes, uint32_t count);
// An event's text on one line: control characters shown as \xNN.
std::string TraceEventText(const std::string& text);

// One line of a trace, read back.
struct TraceRecord {
    enum Kind : uint8_t { Sent, Received, Event };
    uint64_t micros = 0;
    std::string channel;  // as written: "frame:5000"
    std::string kind;     // the channel's kind: serial, text, frame, module, tftp, tool
    uint16_t port = 0;    // 0 on serial and tool
    Kind mark = Event;
    std::string text;  // the decoded unit, or the event's text
    std::vector<uint8_t> bytes;
};

// Reads one line that is neither the head nor empty: 1, or 0 with what is wrong.
int ParseTraceLine(const std::string& line, TraceRecord& record, std::string& error);
// The head line's format number; 0 when the line is no head.
int TraceHeadVersion(const std::string& line);
