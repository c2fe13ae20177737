/*
 * Runs an update controller against a simulated network module on a virtual clock, with no real
 * link or network. The rig is both the controller and the receiver of its run events; the
 * controller's factory calls back into it for the command-line engine and the TFTP session. Link,
 * socket and run events all write to one timeline, so a test can check their order across the
 * three. Switches on the fake link decide which commands are answered, and the uploaded bytes are
 * kept per file in filesSent.
 */
#include "netmodule_rig.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "package/image_check.h"
#include "update/tftp_session.h"

// Keeps the timeline's order, not that of the prefixes. The break lists an event once even when
// two prefixes fit, as "tftp" and "tftp open" would.
std::vector<std::string> CTimeline::Only(std::initializer_list<const char*> prefixes) const
{
    std::vector<std::string> picked;
    for (const RigEvent& e : events)
        for (const char* p : prefixes)
            if (e.what.rfind(p, 0) == 0) {
                picked.push_back(e.what);
                break;
            }
    return picked;
}

// ---- the module's command line ----

int CFakeModuleLink::Open(const LinkAddress& address)
{
    // Counts from zero: with failConnectAt = 1 the second attempt fails. The failed attempt is in
    // the timeline too.
    int index = connectCount++;
    timeline_.Add("connect " + address.host + ":" + std::to_string(address.port));
    pending_.clear();
    connected_ = index != failConnectAt;
    return connected_ ? 1 : 0;
}

int CFakeModuleLink::Close()
{
    timeline_.Add("close");
    connected_ = false;
    pending_.clear();
    return 0;
}

int CFakeModuleLink::Write(const uint8_t* bytes, uint32_t count)
{
    // A write on a closed link fails and leaves no timeline entry.
    if (!connected_) return 0;
    std::string text(reinterpret_cast<const char*>(bytes), count);
    // The shown text loses its line ends: "VI?\r" is logged as "send VI?", and a bare "\r\n" as
    // "send wake".
    std::string shown = text;
    while (!shown.empty() && (shown.back() == '\r' || shown.back() == '\n')) shown.pop_back();
    timeline_.Add("send " + (shown.empty() ? std::string("wake") : shown));

    // Commands are compared whole, so each must arrive in a single Write. The prompt tells the
    // mode, # for the bootloader and > otherwise, and the mode changes only when the start command
    // is answered. An unknown command is accepted without an answer.
    if (text == "\r\n") Answer(inBootloader ? "\r\n#" : "\r\n>");
    else if (text == "start bootloader\r\n") { if (answerStartBootloader) { Answer("ok\r\n"); inBootloader = true; } }
    else if (text == "start image\r\n") { if (answerStartImage) { Answer("ok\r\n"); inBootloader = false; } }
    else if (text == "erase image\r\n") Answer("ok\r\n");
    else if (text.rfind("update ", 0) == 0) Answer(answerUpdateOk ? "start tftp client\r\nok\r\n" : "start tftp client\r\n");
    else if (text == "VI?\r") Answer(versionAnswer);
    return 1;
}

int CFakeModuleLink::ReadByte(uint8_t* byte)
{
    if (pending_.empty()) return 0;
    *byte = uint8_t(pending_.front());
    pending_.pop_front();
    return 1;
}

void CFakeModuleLink::WaitReadable(uint32_t ms)
{
    // With nothing queued the whole wait passes on the virtual clock, so timeouts run out without
    // real waiting.
    if (pending_.empty()) clock_.SleepMillis(ms);
}

// ---- the TFTP side ----

namespace {

class CLoggedSocket : public CFakeDatagramSocket {
public:
    CLoggedSocket(CVirtualClock& clock, CTimeline& timeline, int failOpen,
                  std::vector<std::vector<uint8_t>>& files)
        : CFakeDatagramSocket(clock), timeline_(timeline), failOpen_(failOpen)
    {
        onSend = [this, &files](CFakeDatagramSocket& s, const fake_tftp::Sent& packet) {
            const auto& b = packet.bytes;
            // Opcode 2 is a TFTP write request. The file name follows the two opcode bytes and
            // ends at a zero, where the string stops. Each request begins a new entry in files.
            if (b.size() > 2 && b[1] == 0x02) {
                timeline_.Add("tftp wrq " + std::string(reinterpret_cast<const char*>(b.data() + 2)));
                files.emplace_back();
            } else if (fake_tftp::IsData(b) && !files.empty()) {
                // Skips the opcode and block number, 4 bytes: a full packet of 516 adds 512. A
                // block sent twice is appended twice.
                files.back().insert(files.back().end(), b.begin() + 4, b.end());
            }
            s.Deliver(fake_tftp::Ack(fake_tftp::DataBlock(b)), 1);
        };
    }
    int Open(const std::string& address) override
    {
        timeline_.Add("tftp open " + address);
        // failOpen_ was copied when the socket was made, so a test must set failTftpOpen before
        // the session is created.
        openResult = failOpen_ ? 0 : 1;
        return CFakeDatagramSocket::Open(address);
    }
    void Close() override
    {
        // Logged only while open, so closing again adds no second entry.
        if (isOpen) timeline_.Add("tftp close");
        CFakeDatagramSocket::Close();
    }

private:
    CTimeline& timeline_;
    int failOpen_;
};

}  // namespace

// ---- the controller ----

CNetModuleRig::CNetModuleRig(CVirtualClock& clock)
    : CUpdateController(clock, *this), timeline(clock), clock_(clock)
{
    // Set before StartEngine, so that the first engine already comes from MakeEngine.
    SetEngineFactory({[this](LinkKind) { return MakeEngine(); }, [this] { return MakeTftpSession(); }});
    StartEngine(LinkTcp);
    State().linkType = LinkEthernet;
    State().skipSameVersion = false;

    // mkdtemp writes the chosen name over the X's, so this must be a writable array. On failure
    // folder_ stays empty and the destructor removes nothing.
    char pattern[] = "/tmp/kestrune_netmodule_XXXXXX";
    if (mkdtemp(pattern) != nullptr) folder_ = pattern;
}

CNetModuleRig::~CNetModuleRig()
{
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

void CNetModuleRig::AddRow(int row, uint8_t targetId, const std::string& name, uint16_t version, uint8_t kind,
                           const std::vector<uint8_t>& image)
{
    // The row is not checked here; the caller must pass one that exists.
    TargetEntry& e = State().package.targets[size_t(row)];
    e.targetId = targetId;
    e.name = name;
    char text[16];
    // Version 0x0124 becomes "01.24": high byte, dot, low byte, both in hex.
    std::snprintf(text, sizeof text, "%02X.%02X", unsigned(version >> 8), unsigned(version & 0xFF));
    e.versionText = text;
    e.versionNumber = version;
    e.linkMask = LinkMaskEthernet | LinkMaskBootloader;
    e.imageKind = kind;
    // The link mask stays in the low bits and the kind starts at bit 16: kind 2 adds 0x20000.
    e.linkInfo = uint32_t(e.linkMask) | (uint32_t(kind) << 16);
    e.checkKind = CheckByteSumVerifyOrSum;
    e.checkValue = ImageByteSum(image.data(), uint32_t(image.size()));
    e.imagePath = folder_ + "/firmdata" + std::to_string(row) + ".bin";
    std::FILE* f = std::fopen(e.imagePath.c_str(), "wb");
    if (f) {
        // An empty image still leaves an empty file on disk.
        if (!image.empty()) std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
    }
    State().package.rowOfTarget[targetId] = uint8_t(row);
    State().targetSelected[size_t(row)] = true;
}

void CNetModuleRig::PublishRunEvent(const RunEvent& event)
{
    switch (event.kind) {
    case RunEventKind::Status:
    case RunEventKind::Progress:
    case RunEventKind::Warning:
        // The percentage is added only when a bar is shown, so lines with and without one differ
        // in the timeline.
        timeline.Add("progress " + std::to_string(event.targetId) + " " + event.text +
                     (event.barShown ? " " + std::to_string(event.percent) : ""));
        break;
    case RunEventKind::Report:
        // A report with code 0 is logged like an alert. Otherwise the line holds target, code in
        // hex, step and percent, as in "report 1 E8 3 40".
        if (event.errorCode == 0) {
            timeline.Add("message " + event.text);
        } else {
            char text[64];
            std::snprintf(text, sizeof text, "report %d %02X %d %d", event.targetId, event.errorCode, event.step,
                          event.percent);
            timeline.Add(text);
        }
        break;
    case RunEventKind::Alert:
        timeline.Add("message " + event.text);
        break;
    case RunEventKind::Result:
        timeline.Add("result " + std::to_string(event.resultCode));
        break;
    case RunEventKind::Transfer: break;
    }
}

void CNetModuleRig::TakeControls()
{
    timeline.Add("take");
    State().ipAddress = ipControl;
}

std::unique_ptr<CTargetProtocol> CNetModuleRig::MakeEngine()
{
    auto link = std::make_unique<CFakeModuleLink>(clock_, timeline);
    // Taken before the move, which empties the pointer. The engine owns the link, so module is
    // valid only while the engine made last is alive.
    module = link.get();
    return std::make_unique<CTargetProtocol>(std::move(link), clock_);
}

std::unique_ptr<CTftpSession> CNetModuleRig::MakeTftpSession()
{
    timeline.Add("tftp create");
    // Sessions share filesSent, so files from successive sessions line up in the order they were
    // sent.
    return std::make_unique<CTftpSession>(std::make_unique<CLoggedSocket>(clock_, timeline, failTftpOpen, filesSent),
                                          clock_);
}
