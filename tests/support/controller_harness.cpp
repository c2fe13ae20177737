/*
 * Simulates the product side of an update, so that the update controller can run without hardware
 * and in virtual time. Bytes written to a CFakeProductLink go straight to the shared CFakeProduct,
 * which logs them, changes its route, line speed, flash or parameters, and queues its answer in
 * the link's input before Write returns. That state lives in the product and not in the link, so
 * it survives a reconnect or a new engine. The controller harness supplies the engines with such
 * links and sorts the published run events into lists for the tests. The fixtures at the end write
 * image files and fill the matching package rows.
 */
#include "support/controller_harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "package/image_check.h"
#include "report/error_codes.h"

namespace {

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
void PutBe32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}
void PutBe16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}
std::string Hex2(unsigned x)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", x & 0xFFu);
    return text;
}
bool IsSmall(uint8_t target) { return target == 3 || target == 4 || target == 5 || target == 7; }

}  // namespace

// ---------------------------------------------------------------- product

std::vector<uint8_t> CFakeProduct::FlashBytes(uint8_t target, uint32_t start, uint32_t length) const
{
    // The flash map holds written cells only; a gap or an unknown target reads as 0xFF, like
    // erased memory.
    std::vector<uint8_t> bytes(length, 0xFF);
    auto it = flash.find(target);
    if (it == flash.end()) return bytes;
    for (uint32_t k = 0; k < length; ++k) {
        auto cell = it->second.find(start + k);
        if (cell != it->second.end()) bytes[k] = cell->second;
    }
    return bytes;
}

std::vector<std::string> CFakeProduct::EventsStartingWith(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const std::string& e : events)
        if (e.compare(0, prefix.size(), prefix) == 0) found.push_back(e);
    return found;
}

std::vector<std::string> CFakeProduct::FrameEvents() const
{
    std::vector<std::string> found;
    // Frame events are a letter, a space and the target, as in "C 01". Entries such as "unheard C
    // 02" or "text VI?" have no space in second place and drop out.
    for (const std::string& e : events)
        if (e.size() > 2 && e[1] == ' ' && std::strchr("XCUILPSDAN", e[0])) found.push_back(e);
    return found;
}

// linkBaud is the sender's speed index, or -1 for TCP, which has no line speed to get wrong.
// Dropped input is logged but not answered, so the sender runs into its time-out.
void CFakeProduct::Receive(bool textChannel, const uint8_t* bytes, uint32_t count, int linkBaud, std::deque<uint8_t>& out)
{
    if (count == 0) return;
    if (textChannel) {
        if (bytes[0] == 0xAA) {
            Log("ignored frame on the text channel");
            return;
        }
        std::string text(reinterpret_cast<const char*>(bytes), count);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        ReceiveText(text, out);
        return;
    }
    if (bytes[0] != 0xAA) {
        Log("ignored text on the frame channel");
        return;
    }
    // A frame at the wrong speed arrives as noise.
    if (linkBaud >= 0 && linkBaud != lineBaudIndex) {
        Log("garbled " + std::string(1, char(bytes[1])) + " at b" + std::to_string(linkBaud));
        return;
    }
    ReceiveFrame(bytes, count, out);
}

void CFakeProduct::ReceiveText(const std::string& text, std::deque<uint8_t>& out)
{
    Log("text " + text);
    std::string answer;
    if (text == "VI?") {
        answer = versionAnswer;
        if (!answer.empty() && answer.back() != '\r') answer += '\r';
    } else if (text == "RBUPDATE" || text == "RBNORM" || text == "RBINIT") {
        if (answersReboot) answer = "RBSTART\r";
        // The return to target 01 at the connect speed happens even when answersReboot is false,
        // so a silent product has still changed state.
        if (text == "RBUPDATE") {
            routedTarget = 1;
            lineBaudIndex = connectBaudIndex;
        }
    }
    for (char c : answer) out.push_back(uint8_t(c));
}

// The key is the letter and the target in hex, for example "L 02". Lost answers are used up first,
// then errorCode meets every further frame: with silentAnswers 2 and errorCode 0xE8, two frames
// get nothing and the third gets 'E'. True means that the frame is dealt with and the caller must
// not act on it.
bool CFakeProduct::TakeFault(const std::string& key, uint8_t target, std::deque<uint8_t>& out)
{
    auto it = faults.find(key);
    if (it == faults.end()) return false;
    FakeTargetFault& fault = it->second;
    if (fault.silentAnswers > 0) {
        --fault.silentAnswers;
        return true;
    }
    if (fault.errorCode != 0) {
        QueueFrame(out, {0xAA, 'E', target, fault.errorCode});
        return true;
    }
    return false;
}

// Takes the frame by value because the sum is appended to it. Only the low 8 bits are sent: 0xAA,
// 'E', 2, 0xE8 add up to 0x1D9 and end in 0xD9.
void CFakeProduct::QueueFrame(std::deque<uint8_t>& out, std::vector<uint8_t> frame)
{
    uint32_t sum = 0;
    for (uint8_t b : frame) sum += b;
    frame.push_back(uint8_t(sum));
    out.insert(out.end(), frame.begin(), frame.end());
}

void CFakeProduct::QueueShort(std::deque<uint8_t>& out, char letter, uint8_t target)
{
    QueueFrame(out, {0xAA, uint8_t(letter), target});
}

// Sends the block at upload_.next without advancing it; the 'A' that follows does that, so an 'N'
// gets the same block again. Phase 0 is an upload that fits one block, 1 the first block, 2 a
// middle one, 3 the last. With blocks of 1024, 2500 bytes go out as 1024 in phase 1, 1024 in phase
// 2 and 452 in phase 3.
void CFakeProduct::QueueUploadFrame(std::deque<uint8_t>& out)
{
    const size_t block = IsSmall(upload_.target) ? 256 : 1024;
    const size_t size = upload_.bytes.size();
    const size_t n = std::min(block, size - upload_.next);
    uint8_t phase;
    if (size <= block)
        phase = 0;
    else if (upload_.next == 0)
        phase = 1;
    else if (upload_.next + n >= size)
        phase = 3;
    else
        phase = 2;
    upload_.blockLength = n;
    std::vector<uint8_t> frame{0xAA, uint8_t(upload_.letter), upload_.target, phase};
    PutBe16(frame, uint16_t(n));
    PutBe32(frame, upload_.address + uint32_t(upload_.next));
    frame.insert(frame.end(), upload_.bytes.begin() + long(upload_.next), upload_.bytes.begin() + long(upload_.next + n));
    QueueFrame(out, frame);
}

void CFakeProduct::ReceiveFrame(const uint8_t* b, uint32_t count, std::deque<uint8_t>& out)
{
    uint32_t sum = 0;
    for (uint32_t k = 0; k + 1 < count; ++k) sum += b[k];
    const char letter = char(b[1]);
    const uint8_t t = b[2];
    if (count < 4 || uint8_t(sum) != b[count - 1]) {
        Log("bad sum " + std::string(1, letter));
        return;
    }
    const std::string id = Hex2(t);
    std::string event = std::string(1, letter) + " " + id;
    switch (letter) {
    case 'X': event += ">" + Hex2(b[3]) + " l" + std::to_string(b[4]); break;
    case 'U': event += " b" + std::to_string(b[3]); break;
    case 'I': {
        char range[24];
        std::snprintf(range, sizeof range, " %08X-%08X", Be32(b + 3), Be32(b + 7));
        event += range;
        break;
    }
    case 'L':
    case 'S': event += " k" + std::to_string(b[3]); break;
    case 'P':
    case 'D': event += " ph" + std::to_string(b[3]); break;
    default: break;
    }
    // Logged before the route and fault checks, so the events show what was sent even when the
    // product does not react.
    Log(event);

    // Acknowledgements of upload frames.
    if (letter == 'A' || letter == 'N') {
        // An acknowledgement counts only while an upload runs and only for its own target. It
        // passes neither the route check nor the faults below.
        if (!upload_.active || t != upload_.target) return;
        if (letter == 'A') {
            upload_.next += upload_.blockLength;
            if (upload_.next >= upload_.bytes.size()) {
                upload_.active = false;
                return;
            }
        }
        QueueUploadFrame(out);
        return;
    }

    // Only the target the service link reaches hears a frame; target 01
    // routes the link and always hears 'X'.
    if (t != routedTarget && !(letter == 'X' && t == 1)) {
        Log("unheard " + event);
        return;
    }
    if (TakeFault(std::string(1, letter) + " " + id, t, out)) return;

    switch (letter) {
    case 'X':
        // Each switch also resets the line to the connect speed, so on a serial line the sender
        // must return to it too, or its next frame is garbled. The answer is already queued and is
        // not affected.
        QueueShort(out, 'A', t);
        routedTarget = b[3];
        lineBaudIndex = connectBaudIndex;
        break;
    case 'C': QueueShort(out, 'C', t); break;
    case 'U':
        QueueShort(out, 'A', t);
        lineBaudIndex = b[3];
        break;
    case 'I': {
        const uint32_t start = Be32(b + 3);
        const uint32_t end = Be32(b + 7);
        std::vector<uint8_t> frame{0xAA, 'I', t};
        // After the model code come 2 zero bytes, 2 per slot and 2 more, then a 4-byte check value
        // per slot. With head and sum, 3 slots give 30 bytes.
        PutBe32(frame, modelCode);
        PutBe16(frame, 0);
        for (unsigned s = 0; s < slotCount; ++s) PutBe16(frame, 0);
        PutBe16(frame, 0);
        for (unsigned s = 0; s < slotCount; ++s) {
            const uint8_t slotTarget = uint8_t(s + 1);
            uint32_t check = 0;
            // An override wins for any slot. Otherwise only the asked target gets a computed
            // value; the other slots stay 0, as does a reversed range or one from 0 to 0.
            if (checkOverride.count(slotTarget)) {
                check = checkOverride[slotTarget];
            } else if (slotTarget == t && end >= start && (start != 0 || end != 0)) {
                const std::vector<uint8_t> bytes = FlashBytes(t, start, end - start + 1);
                check = ImageByteSum(bytes.data(), uint32_t(bytes.size()));
            }
            PutBe32(frame, check);
        }
        QueueFrame(out, frame);
        break;
    }
    case 'L':
        areas_[t] = Area{b[3], Be32(b + 6), Be32(b + 10)};
        // Kind 2 opens a parameter download, so the leftovers of a broken one must go before the
        // first 'D' appends to them.
        if (b[3] == 2) incomingParameters_.clear();
        QueueShort(out, 'A', t);
        break;
    case 'P': {
        const uint8_t phase = b[3];
        const uint16_t n = Be16(b + 4);
        const uint32_t address = Be32(b + 6);
        const Area& area = areas_[t];
        // The declared area is erased when its first block arrives.
        if (phase == 1 || (phase == 3 && address == area.start)) {
            auto& cells = flash[t];
            // upper_bound makes the end address part of the erase. Removed cells read as 0xFF
            // again, even those that the new image does not write.
            cells.erase(cells.lower_bound(area.start), cells.upper_bound(area.end));
            if (t == 1 && erasingTarget01LosesParameters) parameters.assign(parameters.size(), 0xFF);
        }
        // The second condition keeps a length field larger than the frame from storing the sum
        // byte or reading beyond it.
        for (uint16_t k = 0; k < n && 10u + k < count - 1; ++k) flash[t][address + k] = b[10 + k];
        QueueShort(out, 'A', t);
        break;
    }
    case 'D': {
        const uint16_t n = Be16(b + 4);
        incomingParameters_.insert(incomingParameters_.end(), b + 10, b + 10 + n);
        // The collected bytes replace the parameters only at phase 3, so a download that breaks
        // off leaves the old ones in place.
        if (b[3] == 3) {
            parameters = incomingParameters_;
            parameterAddress = areas_[t].start;
        }
        QueueShort(out, 'A', t);
        break;
    }
    case 'S': {
        const uint8_t kind = b[3];
        const uint32_t start = Be32(b + 4);
        const uint32_t end = Be32(b + 8);
        QueueShort(out, 'A', t);
        upload_ = Upload{};
        upload_.active = true;
        upload_.target = t;
        if (kind == 2) {
            upload_.letter = 'D';
            upload_.address = parameterAddress;
            upload_.bytes = parameters;
        } else {
            upload_.letter = 'P';
            upload_.address = start;
            upload_.bytes = FlashBytes(t, start, end >= start ? end - start + 1 : 0);
            // The index counts from the start of the upload, not of the flash, and a negative one
            // turns the fault off. Only the copy is changed, for example 0xFF to 0xA5; the flash
            // keeps its bytes.
            if (corruptReadBackAt >= 0 && size_t(corruptReadBackAt) < upload_.bytes.size())
                upload_.bytes[size_t(corruptReadBackAt)] ^= 0x5A;
        }
        QueueUploadFrame(out);
        break;
    }
    default: break;
    }
}

// ---------------------------------------------------------------- link

int CFakeProductLink::Open(const LinkAddress& address)
{
    if (address.kind == LinkTcp) return Connect(address.host, address.port);
    if (!address.device.empty()) return OpenDevice(address.device, address.baudIndex);
    return OpenPort(address.portIndex, address.baudIndex);
}

int CFakeProductLink::OpenPort(uint8_t portIndex, uint8_t baudIndex)
{
    const auto& missing = product_.missingComPorts;
    return OpenNamed(std::to_string(portIndex), std::find(missing.begin(), missing.end(), int(portIndex)) != missing.end(),
                     baudIndex);
}

int CFakeProductLink::OpenDevice(const std::string& device, uint8_t baudIndex)
{
    const auto& missing = product_.missingDevices;
    return OpenNamed(device, std::find(missing.begin(), missing.end(), device) != missing.end(), baudIndex);
}

int CFakeProductLink::OpenNamed(const std::string& name, bool missing, uint8_t baudIndex)
{
    if (!serial_) return 0;
    lastError_.clear();
    label_ = "port " + name;
    // A missing port fails before the state of an already open one is touched: that one stays open
    // with its speed and input.
    if (missing) {
        product_.Log("open-fail " + name);
        lastError_ = name + ": no such device";
        return 0;
    }
    if (open_) product_.Log("close");
    open_ = true;
    baud_ = baudIndex;
    input_.clear();
    product_.Log("open " + name + " " + std::to_string(baudIndex));
    return 1;
}

int CFakeProductLink::Connect(const std::string& address, uint16_t port)
{
    if (serial_) return 0;
    label_ = address + ":" + std::to_string(port);
    if (port != 23 && port != product_.framePort) {
        product_.Log("connect-fail " + address + " " + std::to_string(port));
        return 0;
    }
    if (open_) product_.Log("close");
    open_ = true;
    port_ = port;
    input_.clear();
    product_.Log("connect " + address + " " + std::to_string(port));
    return 1;
}

int CFakeProductLink::Close()
{
    const bool wasOpen = open_;
    if (open_) product_.Log("close");
    open_ = false;
    input_.clear();
    // Only a serial link that was open reports 1; a TCP link returns 0 even when it was open.
    return serial_ && wasOpen ? 1 : 0;
}

int CFakeProductLink::Write(const uint8_t* bytes, uint32_t count)
{
    if (!open_) return 0;
    // The echo enters the input ahead of the answer, so a reader meets its own bytes first. It
    // comes even from a product that is switched off, where the write still reports success.
    if (product_.lineEchoes) input_.insert(input_.end(), bytes, bytes + count);
    if (product_.switchedOff) return 1;
    if (serial_)
        product_.Receive(bytes[0] != 0xAA, bytes, count, baud_, input_);
    else
        // The frame port takes "RBNORM" as well, after the switch back to 01 -> 02.
        product_.Receive(port_ == 23 || bytes[0] != 0xAA, bytes, count, -1, input_);
    return 1;
}

int CFakeProductLink::ReadByte(uint8_t* byte)
{
    if (!open_ || input_.empty()) return 0;
    *byte = input_.front();
    input_.pop_front();
    return 1;
}

uint32_t CFakeProductLink::BytesWaiting()
{
    if (!open_) return 0;
    if (serial_) return uint32_t(input_.size());
    return input_.empty() ? 0 : 1;
}

void CFakeProductLink::WaitReadable(uint32_t ms)
{
    // Answers are queued during Write, so none can arrive while waiting and the full time passes
    // on the product's clock. With line noise, a wait of 100 ms ends after 5 with a stray 0x55;
    // waits under 5 ms stay quiet.
    if (!input_.empty()) return;
    if (product_.lineNoise && open_ && ms >= 5) {
        product_.Clock().SleepMillis(5);
        input_.push_back(0x55);
        return;
    }
    product_.Clock().SleepMillis(ms);
}

int CFakeProductLink::Purge()
{
    if (!serial_) return 0;
    input_.clear();
    return 1;
}

// ---------------------------------------------------------------- controller

CControllerHarness::CControllerHarness(CVirtualClock& clock, CFakeProduct& product)
    : CUpdateController(clock, *this), virtualClock_(clock), product_(product)
{
    // The lambda keeps this, so the harness must stay at its address for as long as the controller
    // may create engines.
    SetEngineFactory({[this](LinkKind kind) { return MakeEngine(kind); }, {}});
}

// Keeps every event in events, then sorts it by kind. The quiet flags are read now, so a record
// shows the state at the time of its event. A report with an error code is recorded even when
// alerts are quiet, with the flag beside it; a report without one is then left out of errorAlerts,
// as alerts are left out of their lists.
void CControllerHarness::PublishRunEvent(const RunEvent& event)
{
    events.push_back(event);
    switch (event.kind) {
    case RunEventKind::Status:
    case RunEventKind::Progress:
    case RunEventKind::Warning:
        progress.push_back({event.targetId, event.text, event.barShown ? 1 : 0, event.percent, State().statusQuiet,
                            virtualClock_.NowMicros()});
        break;
    case RunEventKind::Report:
        if (event.errorCode == ErrNone) {
            // A reason of the run's own: a plain box.
            if (!State().alertQuiet) errorAlerts.push_back(event.text);
        } else {
            errors.push_back({event.targetId, event.errorCode, event.step, State().alertQuiet});
        }
        break;
    case RunEventKind::Alert:
        if (!State().alertQuiet) (event.stop ? errorAlerts : infoAlerts).push_back(event.text);
        break;
    case RunEventKind::Transfer: break;  // the byte counts: in events
    case RunEventKind::Result:
        results.push_back(event.resultCode);
        resultTexts.push_back(event.text);
        break;
    }
}

std::unique_ptr<CTargetProtocol> CControllerHarness::MakeEngine(LinkKind kind)
{
    ++enginesCreated;
    return std::make_unique<CTargetProtocol>(std::make_unique<CFakeProductLink>(product_, kind == LinkSerial),
                                             virtualClock_);
}

CTargetProtocol& CControllerHarness::StartEngine(LinkKind kind)
{
    return *CUpdateController::StartEngine(kind);
}

std::vector<std::string> CControllerHarness::ProgressTexts() const
{
    std::vector<std::string> texts;
    for (const ProgressRecord& p : progress) texts.push_back(p.text);
    return texts;
}

bool CControllerHarness::ShowedText(const std::string& text) const
{
    for (const ProgressRecord& p : progress)
        if (p.text == text) return true;
    return false;
}

uint64_t CControllerHarness::TimeOfText(const std::string& text) const
{
    for (const ProgressRecord& p : progress)
        if (p.text == text) return p.micros;
    return 0;
}

// ---------------------------------------------------------------- fixtures

std::vector<uint8_t> AddTestRow(ControllerState& state, int row, uint8_t targetId, const std::string& route,
                                const std::string& folder, uint32_t imageLength, uint8_t checkKind)
{
    std::vector<uint8_t> image(imageLength);
    // The seed depends on the target ID alone, so a repeated run gets the same image. Bits 16 to
    // 23 are taken because the low bits of such a generator repeat after short periods.
    uint32_t seed = 0x1234u + targetId;
    for (uint8_t& b : image) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    char name[32];
    std::snprintf(name, sizeof name, "/firmdata%02d.bin", row);
    const std::string path = folder + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file) {
        std::fwrite(image.data(), 1, image.size(), file);
        std::fclose(file);
    }

    TargetEntry& entry = state.package.targets[size_t(row)];
    entry.targetId = targetId;
    char label[16];
    std::snprintf(label, sizeof label, "T%02u", unsigned(targetId));
    entry.name = label;
    entry.versionText = "01.00";
    entry.versionNumber = 0x0100;
    entry.startAddress = 0;
    // The end is inclusive: 256 bytes end at 255. An empty image ends at 0, since subtracting 1
    // would wrap around.
    entry.endAddress = imageLength ? imageLength - 1 : 0;
    entry.checkEndAddress = entry.endAddress;
    entry.maxBaudIndex = 4;
    entry.checkKind = checkKind;
    entry.linkMask = LinkMaskRs232c | LinkMaskEthernet;
    entry.linkInfo = entry.linkMask;
    entry.route = route;
    entry.imagePath = path;
    if (checkKind == 2 || checkKind == 5) {
        uint32_t crc = 0;
        entry.checkValue = ImageCrc32(image.data(), imageLength, &crc) ? crc : 0;
    } else {
        entry.checkValue = ImageByteSum(image.data(), imageLength);
    }
    state.package.rowOfTarget[targetId] = uint8_t(row);
    state.targetSelected[size_t(row)] = true;
    // The count only grows, so rows may be added in any order: row 3 and then row 1 leave it at 4.
    if (state.package.header.imageCount < row + 1) state.package.header.imageCount = uint8_t(row + 1);
    return image;
}

std::string MakeTempFolder()
{
    // mkdtemp fills in the X characters in place, so the pattern must be a writable array and not
    // a pointer to a literal. If it fails, /tmp itself is used.
    char pattern[] = "/tmp/kestrune-seq-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? std::string(made) : std::string("/tmp");
}
