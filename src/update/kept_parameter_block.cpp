#include "update/kept_parameter_block.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <zlib.h>

#include "link/serial_device_identity.h"
#include "platform/durable_file.h"
#include "update/sequence_support.h"
#include "platform/file_system.h"
#include "platform/regular_file.h"

const char* const KeptBlockWaysOut =
    "Write it back with \"kestrune-cli restore-parameters\" (the window: Restore, in the \"Kept parameter block\" "
    "box on its face), or move it aside with \"kestrune-cli discard-parameters\" (the window: Move aside, beside "
    "Restore).";

namespace {

// A mark is a dozen short lines.
constexpr std::size_t MaxKeptMarkSize = 65536;

// Always eight digits with the prefix, so 4096 becomes 0x00001000 and ParseNumber reads it back as
// hexadecimal.
std::string Hex8(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// A hexadecimal "0x..." or decimal number of 32 bits, nothing else.
bool ParseNumber(const std::string& text, uint32_t& value)
{
    // strtoull would turn an empty text into 0 without an error.
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    // The base is chosen here so that a leading zero does not mean octal: "010" is ten. A bare
    // "0x" is read as decimal, stops at the x and is refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const unsigned long long n = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    // strtoull itself takes a sign and more than 32 bits, so both are refused here: 0xFFFFFFFF
    // passes, 0x100000000 does not. The value is left alone on failure.
    if (errno != 0 || *end != '\0' || text[0] == '-' || text[0] == '+' || n > 0xFFFFFFFFull) return false;
    value = uint32_t(n);
    return true;
}

std::string TimeText(const char* format)
{
    const std::time_t now = std::time(nullptr);
    const std::tm local = LocalTimeOf(now);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

}  // namespace

std::string FormatKeptBlockMark(const KeptBlockMark& mark)
{
    std::string text;
    text += "start=" + Hex8(mark.startAddress) + "\n";
    text += "end=" + Hex8(mark.endAddress) + "\n";
    text += "size=" + std::to_string(mark.size) + "\n";
    text += "crc32=" + Hex8(mark.checksum) + "\n";
    text += "link=" + mark.link + "\n";
    text += "source=" + mark.source + "\n";
    if (!mark.device.empty()) text += "device=" + mark.device + "\n";
    if (mark.identityRecorded) {
        text += "device_path=" + mark.identity.resolvedPath + "\n";
        if (!mark.identity.deviceNumber.empty()) text += "device_number=" + mark.identity.deviceNumber + "\n";
        if (!mark.identity.byIdName.empty()) text += "device_by_id=" + mark.identity.byIdName + "\n";
    }
    text += "model=" + mark.modelCode + "\n";
    text += "slots=" + std::to_string(mark.infoSlots) + "\n";
    text += "connect_baud=" + std::to_string(mark.connectBaud) + "\n";
    text += "time=" + mark.time + "\n";
    return text;
}

int ParseKeptBlockMark(const std::string& text, KeptBlockMark& mark, std::string& error)
{
    mark = KeptBlockMark{};
    enum {
        HaveStart = 1,
        HaveEnd = 2,
        HaveSize = 4,
        HaveCrc = 8,
        HaveLink = 16,
        HaveSource = 32,
        HaveModel = 64,
        HaveTime = 128,
        HaveSlots = 256,
        HaveBaud = 512,
        HaveAll = 1023
    };
    int have = 0;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) {
            error = "line " + std::to_string(number) + " is not key=value";
            return 0;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        bool ok = true;
        if (key == "start") {
            ok = ParseNumber(value, mark.startAddress);
            have |= HaveStart;
        } else if (key == "end") {
            ok = ParseNumber(value, mark.endAddress);
            have |= HaveEnd;
        } else if (key == "size") {
            ok = ParseNumber(value, mark.size);
            have |= HaveSize;
        } else if (key == "crc32") {
            ok = ParseNumber(value, mark.checksum);
            have |= HaveCrc;
        } else if (key == "link") {
            mark.link = value;
            ok = value == "rs232c" || value == "ethernet";
            have |= HaveLink;
        } else if (key == "source") {
            mark.source = value;
            ok = !value.empty();
            have |= HaveSource;
        } else if (key == "model") {
            mark.modelCode = value;
            ok = !value.empty();
            have |= HaveModel;
        } else if (key == "device") {
            // Not in marks of older versions: their source names the port.
            mark.device = value;
        } else if (key == "device_path") {
            // Nor the device's identity: without it the port is compared by its name.
            mark.identity.resolvedPath = value;
            mark.identityRecorded = true;
            ok = !value.empty();
        } else if (key == "device_number") {
            mark.identity.deviceNumber = value;
        } else if (key == "device_by_id") {
            mark.identity.byIdName = value;
        } else if (key == "time") {
            mark.time = value;
            have |= HaveTime;
        } else if (key == "connect_baud") {
            ok = ParseNumber(value, mark.connectBaud) && mark.connectBaud <= 4;
            have |= HaveBaud;
        } else if (key == "slots") {
            ok = ParseNumber(value, mark.infoSlots) && mark.infoSlots <= 20;
            have |= HaveSlots;
        }
        // Keys of a later version are passed over.
        if (!ok) {
            error = "bad value of " + key + " on line " + std::to_string(number);
            return 0;
        }
    }
    if (have != HaveAll) {
        static const char* names[] = {"start",  "end",   "size", "crc32", "link",
                                      "source", "model", "time", "slots", "connect_baud"};
        for (int k = 0; k < 10; ++k)
            if ((have & (1 << k)) == 0) {
                error = std::string("no ") + names[k] + "= line";
                return 0;
            }
    }
    if (mark.endAddress < mark.startAddress) {
        error = "end lies before start";
        return 0;
    }
    return 1;
}

int WriteKeptBlockMark(const std::string& markPath, const KeptBlockMark& mark, std::string* reason)
{
    const std::string text = FormatKeptBlockMark(mark);
    std::string why;
    const int written = WriteDurableFile(markPath, text.data(), text.size(), why);
    if (!written && reason) *reason = why;
    return written;
}

int FindKeptBlock(const std::string& workFolder, KeptBlock& block)
{
    block = KeptBlock{};
    block.blockPath = ParameterFilePathFor(workFolder);
    block.markPath = PendingMarkPathOf(block.blockPath);
    // A FIFO planted under the name must not hold the run.
    std::string text;
    std::string reason;
    errno = 0;
    switch (ReadSmallRegularFile(block.markPath, MaxKeptMarkSize, text, reason)) {
    case SmallFileRead::Read: block.markParsed = ParseKeptBlockMark(text, block.mark, block.markError) == 1; break;
    case SmallFileRead::TooLarge: block.markError = "it is larger than any mark"; break;
    case SmallFileRead::Unreadable:
        if (errno == ENOENT || errno == ENOTDIR) return 0;
        block.markError = reason;
        break;
    }
    block.otherOwner = OtherOwnerOf(block.markPath);
    return 1;
}

uint32_t BlockChecksum(const uint8_t* bytes, uint32_t count)
{
    // The inner call gives zlib's starting value. The mark's checksum is compared with this
    // result, so a change here would make blocks already kept unfit.
    return uint32_t(crc32(crc32(0L, Z_NULL, 0), bytes, count));
}

std::string LocalTimeText() { return TimeText("%Y-%m-%d %H:%M:%S"); }

// No colon or space, so it can serve as a folder name on Windows too.
std::string LocalTimeFolderName() { return TimeText("%Y%m%d-%H%M%S"); }

namespace {

// The device a mark's port opened; a mark without device= names COMn or a path.
std::string MarkDevice(const KeptBlockMark& mark)
{
    if (!mark.device.empty()) return mark.device;
    const std::string& source = mark.source;
    // COM1 to COM8 become port indexes 0 to 7: COM3 gives 2. Any other source is taken as the
    // device itself.
    if (source.size() == 4 && source.compare(0, 3, "COM") == 0 && source[3] >= '1' && source[3] <= '8')
        return SerialDeviceOf(ComPortAddress(uint8_t(source[3] - '1'), 0));
    return source;
}

// A port already named by its device is shown once; COM1 on /dev/ttyS0 becomes "COM1
// (/dev/ttyS0)".
std::string WithDevice(const std::string& port, const std::string& device)
{
    return device.empty() || device == port ? port : port + " (" + device + ")";
}

std::string HostOf(const std::string& source) { return source.substr(0, source.find(':')); }

}  // namespace

std::string KeptBlockOriginText(const KeptBlockMark& mark)
{
    if (mark.link != LinkKindName(LinkSerial)) return mark.link + " " + mark.source;
    const std::string device = MarkDevice(mark);
    return mark.link + " " +
           WithDevice(mark.source, mark.identityRecorded ? SerialIdentityText(device, mark.identity) : device);
}

std::string ChosenLinkText(const ControllerState& state)
{
    const LinkKind kind = LinkKindOf(state.linkType);
    const std::string channel = FrameChannelText(state, kind);
    if (kind != LinkSerial) return std::string(LinkKindName(kind)) + " " + channel;
    const std::string device = SerialDeviceOf(FrameChannelAddress(state, kind, 0));
    return std::string(LinkKindName(kind)) + " " +
           WithDevice(channel, SerialIdentityText(device, IdentifySerialDevice(device)));
}

std::string KeptBlockElsewhere(const KeptBlockMark& mark, const ControllerState& state)
{
    const LinkKind kind = LinkKindOf(state.linkType);
    bool same = mark.link == LinkKindName(kind);
    if (same && kind == LinkSerial) {
        const std::string device = SerialDeviceOf(FrameChannelAddress(state, kind, 0));
        same = mark.identityRecorded ? SameSerialIdentity(mark.identity, IdentifySerialDevice(device))
                                     : SameSerialDevice(MarkDevice(mark), device);
    } else if (same) {
        same = HostOf(mark.source) == HostText(state.ipOctets);
    }
    if (same) return std::string();
    return "it was read over " + KeptBlockOriginText(mark) + ", and the link chosen now is " + ChosenLinkText(state);
}

std::string KeptBlockIdentityNote(const KeptBlockMark& mark)
{
    if (mark.link != LinkKindName(LinkSerial) || mark.identityRecorded) return std::string();
    return "The kept block's mark is of an earlier version and names only the port, " + WithDevice(mark.source, MarkDevice(mark)) +
           ", not the device it led to: whatever device that name leads to now is taken for the unit the block came from.";
}

// Has no full stop at the end, because callers build it into a sentence. The mark's fields are
// used only when it parsed.
std::string KeptBlockSummary(const KeptBlock& block)
{
    if (!block.markParsed)
        return block.blockPath + " (its mark " + block.markPath + " does not parse: " + block.markError + ")";
    return block.blockPath + " (read " + block.mark.time + " from model M" + block.mark.modelCode + " on " +
           KeptBlockOriginText(block.mark) + ")";
}
