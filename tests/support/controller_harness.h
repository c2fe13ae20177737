// A controller for sequence tests: records what the operator would see and
// gives every engine a link to one simulated product on a virtual clock.
//
// CFakeProduct answers the engine the way the product's service port does:
// text commands ending in CR, frames with their 8-bit sum, the route that
// 'X' frames set, the line speed that 'U' frames change, flash writes and
// uploads. Everything it receives is logged as short event texts:
//   "open 0 4" (COM index, baud index)   "open /dev/ttyUSB0 4" (device path)
//   "connect 127.0.0.2 23"   "close"
//   "text RBUPDATE"   "X 01>02 l0"   "C 02"   "U 02 b3"   "I 01 00000000-00000000"
//   "L 01 k0"   "P 01 ph1"   "S 01 k0"   "D 01 ph3"   "A 01"   "N 01"
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link/target_link.h"
#include "platform/clock.h"
#include "protocol/target_protocol.h"
#include "update/update_controller.h"

struct FakeTargetFault {
    uint8_t errorCode = 0;    // answer with an 'E' frame carrying this code
    int silentAnswers = 0;    // swallow this many answers first
};

class CFakeProduct {
public:
    explicit CFakeProduct(CVirtualClock& clock) : clock_(clock) {}

    // ---- how the product is set up ----
    uint32_t modelCode = 0x0009;                // low 16 bits of the 'I' code
    uint8_t slotCount = 3;                      // k of the 'I' answers
    uint8_t connectBaudIndex = 0;               // speed a newly routed target listens at
    std::string versionAnswer;                  // "VI...": answered to "VI?" when not empty
    bool answersReboot = true;                  // "RBSTART" to RBUPDATE/RBNORM/RBINIT
    uint16_t framePort = 5000;
    std::vector<int> missingComPorts;           // COM indexes that do not open
    std::vector<std::string> missingDevices;    // device paths that do not open
    std::map<uint8_t, uint32_t> checkOverride;  // slot check values answered per target
    std::map<std::string, FakeTargetFault> faults;  // key "P 01", "I 03", "X 01", ...
    long corruptReadBackAt = -1;                // flip this byte of every program upload
    uint32_t parameterAddress = 0x1000;
    std::vector<uint8_t> parameters;            // the product's parameter block
    bool erasingTarget01LosesParameters = true;  // as a real product's flash erase does
    bool switchedOff = false;                   // hears nothing, answers nothing
    bool lineEchoes = false;                    // the line gives back every byte before the product hears it
    bool lineNoise = false;                     // the line brings a noise byte every 5 ms, whatever the product does

    // ---- state ----
    std::map<uint8_t, std::map<uint32_t, uint8_t>> flash;  // per target, address -> byte
    uint8_t routedTarget = 1;
    uint8_t lineBaudIndex = 0;                  // current frame speed of the service port
    std::vector<std::string> events;
    // Every event with the virtual time it happened at; never cleared by the tests.
    std::vector<std::pair<uint64_t, std::string>> timedEvents;

    // Flash of a target from start, length bytes (0xFF where unwritten).
    std::vector<uint8_t> FlashBytes(uint8_t target, uint32_t start, uint32_t length) const;
    // Events that start with a prefix, in order.
    std::vector<std::string> EventsStartingWith(const std::string& prefix) const;
    size_t CountEvents(const std::string& prefix) const { return EventsStartingWith(prefix).size(); }
    // Frame events only (those naming a frame letter), in order.
    std::vector<std::string> FrameEvents() const;

    // ---- used by the links ----
    void Receive(bool textChannel, const uint8_t* bytes, uint32_t count, int linkBaud, std::deque<uint8_t>& out);
    void Log(const std::string& event)
    {
        events.push_back(event);
        timedEvents.push_back({clock_.NowMicros(), event});
        if (onEvent) onEvent(event);
    }
    // Called with every event as it happens (a test's stop at a chosen frame).
    std::function<void(const std::string&)> onEvent;
    CVirtualClock& Clock() { return clock_; }

private:
    void ReceiveText(const std::string& text, std::deque<uint8_t>& out);
    void ReceiveFrame(const uint8_t* frame, uint32_t count, std::deque<uint8_t>& out);
    bool TakeFault(const std::string& key, uint8_t target, std::deque<uint8_t>& out);
    void QueueFrame(std::deque<uint8_t>& out, std::vector<uint8_t> frame);
    void QueueShort(std::deque<uint8_t>& out, char letter, uint8_t target);
    void QueueUploadFrame(std::deque<uint8_t>& out);

    CVirtualClock& clock_;
    uint8_t pendingBaud_ = 0xFF;                // 'U' takes effect after its answer
    struct Upload {
        bool active = false;
        char letter = 'P';
        uint8_t target = 0;
        uint32_t address = 0;
        std::vector<uint8_t> bytes;
        size_t next = 0;                        // offset of the frame in flight
        size_t blockLength = 0;
    } upload_;
    struct Area {
        uint8_t kind = 0;
        uint32_t start = 0;
        uint32_t end = 0;
    };
    std::map<uint8_t, Area> areas_;
    std::vector<uint8_t> incomingParameters_;
};

// The link of one engine to the fake product.
class CFakeProductLink : public ITargetLink {
public:
    CFakeProductLink(CFakeProduct& product, bool serial) : product_(product), serial_(serial) {}
    // A serial port closes as it goes, as CSerialLink does.
    ~CFakeProductLink() override
    {
        if (serial_) Close();
    }
    int Open(const LinkAddress& address) override;
    const LinkTraits& Traits() const override { return serial_ ? SerialLinkTraits : TcpLinkTraits; }
    // "<port>: no such device" after a port that does not open.
    std::string LastError() const override { return lastError_; }
    // "port 0", "port /dev/ttyUSB0", "127.0.0.2:5000"
    std::string Label() const override { return label_; }
    int Close() override;
    int Write(const uint8_t* bytes, uint32_t count) override;
    int ReadByte(uint8_t* byte) override;
    uint32_t BytesWaiting() override;
    void WaitReadable(uint32_t ms) override;
    int Purge() override;

private:
    int OpenPort(uint8_t portIndex, uint8_t baudIndex);
    int OpenDevice(const std::string& device, uint8_t baudIndex);
    int Connect(const std::string& address, uint16_t port);
    int OpenNamed(const std::string& name, bool missing, uint8_t baudIndex);

    CFakeProduct& product_;
    bool serial_;
    std::string lastError_;
    std::string label_;
    bool open_ = false;
    int baud_ = -1;
    uint16_t port_ = 0;
    std::deque<uint8_t> input_;
};

struct ProgressRecord {
    uint8_t targetId;
    std::string text;
    int showBar;
    int percent;
    int statusQuiet;   // the flag when the text came
    uint64_t micros;   // virtual time
};

struct ErrorRecord {
    int targetId;
    int errorCode;
    int step;
    int alertQuiet;
};

// A controller that is its own hooks: the tests call its sequences and read
// what it recorded.
class CControllerHarness : public IUpdateHooks, public CUpdateController {
public:
    CControllerHarness(CVirtualClock& clock, CFakeProduct& product);

    // Every status text and report with the quiet flag it met; boxes only
    // while alerts are not quiet, as the window does; every result.
    void PublishRunEvent(const RunEvent& event) override;
    void PumpMessages() override {}
    void CloseStatusWindow() override { ++statusWindowCloses; }
    void TakeControls() override {}
    void DisableAllControls() override { ++disableCalls; }
    void UpdateControlStates() override { ++enableCalls; }
    void LinkOpenFailed(const std::string& reason) override { linkFailures.push_back(reason); }

    // Starts an engine of a variant, on the fake product, as a run would.
    CTargetProtocol& StartEngine(LinkKind variant);
    std::vector<std::string> ProgressTexts() const;
    bool ShowedText(const std::string& text) const;
    // Virtual time of the first progress record with this text, or 0.
    uint64_t TimeOfText(const std::string& text) const;

    std::vector<ProgressRecord> progress;
    std::vector<ErrorRecord> errors;
    std::vector<int> results;
    std::vector<std::string> resultTexts;
    std::vector<RunEvent> events;  // as published, in order
    std::vector<std::string> infoAlerts;
    std::vector<std::string> errorAlerts;
    std::vector<std::string> linkFailures;
    int statusWindowCloses = 0;
    int disableCalls = 0;
    int enableCalls = 0;
    int enginesCreated = 0;

private:
    std::unique_ptr<CTargetProtocol> MakeEngine(LinkKind variant);

    CVirtualClock& virtualClock_;
    CFakeProduct& product_;
};

// Fills row `row` of the package with target `targetId`, its route and an
// image file of `imageLength` bytes written into `folder`, selected and
// marked for both links; the check value fits `checkKind`. Returns the image.
std::vector<uint8_t> AddTestRow(ControllerState& state, int row, uint8_t targetId, const std::string& route,
                                const std::string& folder, uint32_t imageLength, uint8_t checkKind = 7);

// A fresh temporary folder for one test.
std::string MakeTempFolder();
