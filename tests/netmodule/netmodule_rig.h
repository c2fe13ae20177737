// A controller on virtual time for the network module run: its network
// engine talks to a simulated module command line (TCP 5001), its TFTP
// session to a datagram socket that acknowledges everything. Everything that
// happens lands in one timeline.
#pragma once
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "link/target_link.h"
#include "platform/clock.h"
#include "support/fake_datagram_socket.h"
#include "update/update_controller.h"

struct RigEvent {
    uint64_t atMicros;
    std::string what;
};

class CTimeline {
public:
    explicit CTimeline(CVirtualClock& clock) : clock_(clock) {}
    void Add(std::string what) { events.push_back({clock_.NowMicros(), std::move(what)}); }
    // The events that start with one of the prefixes, in order.
    std::vector<std::string> Only(std::initializer_list<const char*> prefixes) const;
    std::vector<RigEvent> events;

private:
    CVirtualClock& clock_;
};

// The module's command line: a prompt after "\r\n" (">" in its application,
// "#" in its bootloader), "ok" to the start and erase commands, "start tftp
// client" and then "ok" to the update commands, and a "VI" line to "VI?\r".
class CFakeModuleLink : public ITargetLink {
public:
    CFakeModuleLink(CVirtualClock& clock, CTimeline& timeline) : clock_(clock), timeline_(timeline) {}

    bool inBootloader = false;
    std::string versionAnswer = "VI\r";
    int failConnectAt = -1;          // index of the Connect call that fails
    bool answerStartImage = true;
    bool answerStartBootloader = true;
    bool answerUpdateOk = true;      // "ok" once the image has arrived
    int connectCount = 0;

    int Open(const LinkAddress& address) override;
    const LinkTraits& Traits() const override { return TcpLinkTraits; }
    int Close() override;
    int Write(const uint8_t* bytes, uint32_t count) override;
    int ReadByte(uint8_t* byte) override;
    uint32_t BytesWaiting() override { return pending_.empty() ? 0 : 1; }
    void WaitReadable(uint32_t ms) override;
    int Purge() override { return 0; }

private:
    void Answer(const std::string& text) { pending_.insert(pending_.end(), text.begin(), text.end()); }

    CVirtualClock& clock_;
    CTimeline& timeline_;
    bool connected_ = false;
    std::deque<char> pending_;
};

class CNetModuleRig : public CUpdateController {
public:
    explicit CNetModuleRig(CVirtualClock& clock);

    // The IP address control's value, taken by TakeControls.
    std::array<uint8_t, 4> ipControl{10, 1, 2, 3};
    int failTftpOpen = 0;

    // A row for the run: selected, bootloader bit set, image file written.
    void AddRow(int row, uint8_t targetId, const std::string& name, uint16_t version, uint8_t kind,
                const std::vector<uint8_t>& image);

    CTimeline timeline;
    CFakeModuleLink* module = nullptr;   // owned by networkEngine
    std::vector<std::vector<uint8_t>> filesSent;   // data of each TFTP file, in order
    std::vector<std::string> folderFiles;

    ~CNetModuleRig() override;

    // "progress", "report", "message" and "result" lines on the timeline.
    void PublishRunEvent(const RunEvent& event) override;
    void PumpMessages() override { timeline.Add("pump"); }
    void CloseStatusWindow() override {}
    void TakeControls() override;
    void DisableAllControls() override {}
    void UpdateControlStates() override {}

protected:
    std::unique_ptr<CTftpSession> CreateTftpSession() override;

private:
    CVirtualClock& clock_;
    std::string folder_;
};
