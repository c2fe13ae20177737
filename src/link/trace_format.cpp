#include "link/trace_format.h"

#include <cstdio>
#include <cstring>

const char* const TraceHeadText = "# kestrune wire trace ";
const char* const TraceMarkSent = "\xE2\x86\x92";
const char* const TraceMarkReceived = "\xE2\x86\x90";
const char* const TraceMarkEvent = "*";
const char* const TraceToolChannel = "tool";
const char* const TraceClosedByProduct = "closed by the product";
const char* const TraceStopRequested = "stop requested";

namespace {

uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

std::string Quoted(const uint8_t* bytes, uint32_t count)
{
    std::string text = "\"";
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t c = bytes[i];
        if (c == '\r')
            text += "\\r";
        else if (c == '\n')
            text += "\\n";
        else if (c == '"' || c == '\\')
            (text += '\\') += char(c);
        else if (c >= 0x20 && c < 0x7F)
            text += char(c);
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
            text += hex;
        }
    }
    return text + "\"";
}

const char* const BaudTexts[] = {"9600", "19200", "38400", "57600", "115200"};

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads "[N] HEX |CHARS|" from at to the line's end; true when it is exactly that.
bool ParseBytesTail(const std::string& line, size_t at, std::vector<uint8_t>& bytes)
{
    if (at >= line.size() || line[at] != '[') return false;
    size_t i = at + 1;
    uint64_t count = 0;
    const size_t digitsFrom = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i - digitsFrom < 9) count = count * 10 + uint64_t(line[i++] - '0');
    if (i == digitsFrom || i + 1 >= line.size() || line[i] != ']' || line[i + 1] != ' ') return false;
    i += 2;
    if (line.size() - i != count * 4 + 2) return false;
    bytes.clear();
    bytes.reserve(count);
    for (uint64_t k = 0; k < count; ++k, i += 3) {
        const int high = HexDigit(line[i]), low = HexDigit(line[i + 1]);
        if (high < 0 || low < 0 || line[i + 2] != ' ') return false;
        bytes.push_back(uint8_t(high << 4 | low));
    }
    return line[i] == '|' && line.back() == '|';
}

bool ParseChannel(const std::string& name, TraceRecord& record)
{
    record.channel = name;
    record.port = 0;
    if (name == "serial" || name == TraceToolChannel) {
        record.kind = name;
        return true;
    }
    const size_t colon = name.find(':');
    if (colon == std::string::npos) return false;
    record.kind = name.substr(0, colon);
    if (record.kind != "text" && record.kind != "frame" && record.kind != "module" && record.kind != "tftp") return false;
    const std::string digits = name.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long port = std::stoul(digits);
    if (port == 0 || port > 65535) return false;
    record.port = uint16_t(port);
    return true;
}

}  // namespace

std::string TraceChannelName(TraceChannel channel, uint16_t port)
{
    switch (channel) {
    case TraceChannel::Serial: return "serial";
    case TraceChannel::Tcp:
        return std::string(port == TraceTextPort     ? "text:"
                           : port == TraceModulePort ? "module:"
                                                     : "frame:") +
               std::to_string(port);
    case TraceChannel::Udp: return "tftp:" + std::to_string(port);
    case TraceChannel::Tool: return TraceToolChannel;
    }
    return "?";
}

std::string TraceEventText(const std::string& text)
{
    std::string line;
    for (const char c : text) {
        if (uint8_t(c) < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(uint8_t(c)));
            line += hex;
        } else {
            line += c;
        }
    }
    return line;
}

int TraceHeadVersion(const std::string& line)
{
    const size_t length = std::strlen(TraceHeadText);
    if (line.compare(0, length, TraceHeadText) != 0) return 0;
    const std::string number = line.substr(length);
    if (number.empty() || number.size() > 4 || number.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::stoi(number);
}

int ParseTraceLine(const std::string& line, TraceRecord& record, std::string& error)
{
    // Time: seconds, a point and six digits of microseconds, after spaces.
    size_t i = line.find_first_not_of(' ');
    if (i == std::string::npos) {
        error = "an empty line";
        return 0;
    }
    uint64_t seconds = 0;
    const size_t secondsFrom = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i - secondsFrom < 12)
        seconds = seconds * 10 + uint64_t(line[i++] - '0');
    uint64_t micros = 0;
    bool timeRight = i > secondsFrom && i < line.size() && line[i] == '.';
    for (int k = 0; timeRight && k < 6; ++k) {
        const char c = ++i < line.size() ? line[i] : 0;
        timeRight = c >= '0' && c <= '9';
        micros = micros * 10 + uint64_t(c - '0');
    }
    if (!timeRight || ++i >= line.size() || line[i] != ' ') {
        error = "no time at its start (seconds.micros)";
        return 0;
    }
    record.micros = seconds * 1000000u + micros;

    const size_t nameFrom = line.find_first_not_of(' ', i);
    const size_t nameEnd = nameFrom == std::string::npos ? nameFrom : line.find(' ', nameFrom);
    if (nameEnd == std::string::npos || !ParseChannel(line.substr(nameFrom, nameEnd - nameFrom), record)) {
        error = "no channel known here after the time (serial, text:N, frame:N, module:N, tftp:N or tool)";
        return 0;
    }
    const size_t markFrom = line.find_first_not_of(' ', nameEnd);
    const size_t markEnd = markFrom == std::string::npos ? markFrom : line.find(' ', markFrom);
    const std::string mark =
        markFrom == std::string::npos ? "" : line.substr(markFrom, (markEnd == std::string::npos ? line.size() : markEnd) - markFrom);
    const size_t restFrom = markEnd == std::string::npos ? line.size() : markEnd + 1;
    if (mark == TraceMarkEvent) {
        record.mark = TraceRecord::Event;
        record.text = line.substr(restFrom);
        record.bytes.clear();
        if (record.text.empty()) {
            error = "an event without its text";
            return 0;
        }
        return 1;
    }
    if (mark == TraceMarkSent)
        record.mark = TraceRecord::Sent;
    else if (mark == TraceMarkReceived)
        record.mark = TraceRecord::Received;
    else {
        error = "no direction after the channel (\xE2\x86\x92, \xE2\x86\x90 or *)";
        return 0;
    }
    if (record.kind == TraceToolChannel) {
        error = "bytes on the tool's own channel";
        return 0;
    }
    // The bytes end the line; the decoded text before them may hold anything.
    for (size_t at = line.find("  [", restFrom); at != std::string::npos; at = line.find("  [", at + 1)) {
        if (ParseBytesTail(line, at + 2, record.bytes)) {
            record.text = line.substr(restFrom, at - restFrom);
            if (record.bytes.empty()) {
                error = "a line of no bytes";
                return 0;
            }
            return 1;
        }
    }
    error = "its bytes are cut or malformed (expected \"  [N] \", N bytes in hex, \"|\", N characters, \"|\")";
    return 0;
}

std::string DecodeFrame(const uint8_t* b, uint32_t n, TraceDirection direction)
{
    if (n == 0) return {};
    if (b[0] != 0xAA || n < 4) return Quoted(b, n);
    char text[160];
    const char letter = char(b[1]);
    const unsigned target = b[2];
    int used = std::snprintf(text, sizeof text, "%02u '%c'", target, letter >= 0x20 && letter < 0x7F ? letter : '?');
    auto add = [&](const char* format, auto... values) {
        if (used >= 0 && size_t(used) < sizeof text)
            used += std::snprintf(text + used, sizeof text - size_t(used), format, values...);
    };
    const bool sent = direction == TraceDirection::Sent;
    switch (letter) {
    case 'X':
        if (n >= 6) add(" to %02u link %u", unsigned(b[3]), unsigned(b[4]));
        break;
    case 'U':
        if (n >= 6) add(" baud %u (%s bps)", unsigned(b[3]), b[3] < 5 ? BaudTexts[b[3]] : "?");
        break;
    case 'I':
        if (sent && n >= 12)
            add(" 0x%06X..0x%06X", Be32(b + 3), Be32(b + 7));
        else if (!sent && n >= 9)
            add(" code 0x%08X", Be32(b + 3));
        break;
    case 'L':
        if (n >= 15) add(" area %u ver 0x%04X 0x%06X..0x%06X", unsigned(b[3]), Be16(b + 4), Be32(b + 6), Be32(b + 10));
        break;
    case 'S':
        if (n >= 13) add(" area %u 0x%06X..0x%06X", unsigned(b[3]), Be32(b + 4), Be32(b + 8));
        break;
    case 'D':
    case 'P':
        if (n >= 10) add(" phase %u 0x%06X +%u", unsigned(b[3]), Be32(b + 6), Be16(b + 4));
        break;
    case 'E':
        if (n >= 5) add(" code 0x%02X", unsigned(b[3]));
        break;
    default: break;
    }
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 1 < n; ++i) sum += b[i];
    if (uint8_t(sum) != b[n - 1]) add(" (checksum wrong)");
    return text;
}

std::string DecodeTftp(const uint8_t* b, uint32_t n)
{
    if (n < 2 || b[0] != 0) return "?";
    char text[160];
    switch (b[1]) {
    case 1:
    case 2: {
        // Request: file name and mode, each ended by a zero byte.
        const uint8_t* name = b + 2;
        const uint8_t* end = b + n;
        const uint8_t* nameEnd = static_cast<const uint8_t*>(std::memchr(name, 0, size_t(end - name)));
        if (!nameEnd) return b[1] == 1 ? "RRQ ?" : "WRQ ?";
        const uint8_t* mode = nameEnd + 1;
        const uint8_t* modeEnd =
            mode < end ? static_cast<const uint8_t*>(std::memchr(mode, 0, size_t(end - mode))) : nullptr;
        return std::string(b[1] == 1 ? "RRQ " : "WRQ ") + Quoted(name, uint32_t(nameEnd - name)) + " " +
               (modeEnd ? std::string(reinterpret_cast<const char*>(mode), size_t(modeEnd - mode)) : "?");
    }
    case 3:
        if (n < 4) return "DATA ?";
        std::snprintf(text, sizeof text, "DATA %u +%u", Be16(b + 2), n - 4);
        return text;
    case 4:
        if (n < 4) return "ACK ?";
        std::snprintf(text, sizeof text, "ACK %u", Be16(b + 2));
        return text;
    case 5: {
        if (n < 4) return "ERROR ?";
        const uint8_t* message = b + 4;
        const void* zero = std::memchr(message, 0, n - 4);
        const uint32_t length = zero ? uint32_t(static_cast<const uint8_t*>(zero) - message) : n - 4;
        std::snprintf(text, sizeof text, "ERROR %u ", Be16(b + 2));
        return text + Quoted(message, length);
    }
    default: return "?";
    }
}

