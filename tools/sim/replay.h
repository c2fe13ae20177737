// kestrune-sim --replay TRACE: the product's side of a recorded run, played
// back to the tool. Each time the tool does what the trace says it did
// (connects, sends these bytes, closes), the replay does what the product did
// next, after the product's recorded delay (paced). Where the tool departs
// from the trace, the replay says where and how, answers as a product would
// to a step it did not expect (an 'E' frame, a closed connection) and ends.
#pragma once
#include <csignal>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "pty.h"
#include "sim_config.h"
#include "trace_reader.h"
#include "transcript.h"

class CReplay {
public:
    explicit CReplay(const SimConfig& config);
    ~CReplay();
    CReplay(const CReplay&) = delete;
    CReplay& operator=(const CReplay&) = delete;

    // Reads the whole trace once (a malformed one is refused here), opens
    // the channels it needs and prints them, then "ready". 1, or 0 with error.
    int Start(std::string& error);
    // Plays the trace: 0 when the tool followed it to the end, 1 when it
    // departed from it (the text is on stderr) or the replay was stopped.
    int Run(const volatile std::sig_atomic_t& stop);

private:
    // One TCP connection the tool opened.
    struct Connection {
        int fd = -1;
        std::string kind;  // text, frame, module
        std::vector<uint8_t> in;  // from the tool, not yet matched
        bool ended = false;       // the tool closed it
        bool quiet = true;        // no byte either way yet
        bool bound = false;       // the trace's connection (a probe never is)
        bool productClosed = false;  // closed on our side as the product did
    };
    // One UDP socket: the TFTP server's, or a transfer's own port.
    struct Datagrams {
        int fd = -1;
        uint16_t tracePort = 0;  // the port the trace names it by
        std::deque<std::vector<uint8_t>> in;
    };
    enum class Step { Wait, Done, Diverged };

    int Survey(std::string& error);
    int OpenChannels(std::string& error);
    void Poll(int timeoutMs);
    void ReadConnection(Connection& c);
    void ReadDatagrams(Datagrams& d);
    void ReadPty();

    // Takes the record at the cursor as far as it can.
    Step Advance();
    Step ProductStep();
    Step ToolStep();
    Step ToolBytes();
    Step ToolDatagram();
    Step ToolEvent();
    static uint32_t BpsOfOpen(const std::string& text);
    bool IsProductRecord() const;
    // Something of the tool's that the trace has not come to yet.
    bool ToolIsAhead() const;
    // Takes the next record; false at the end of the trace.
    bool NextRecord();

    Connection* Current(const std::string& kind);
    // Takes the tool's oldest connection of a kind not yet taken as the
    // trace's current one; probes that closed without a byte are passed over.
    Connection* BindNext(const std::string& kind);
    // Ends a connection of the tool's and forgets it.
    void Drop(Connection* c);
    Datagrams* DatagramsOf(uint16_t tracePort, bool create);
    // Once the trace has ended: the tool must send nothing more.
    Step AfterTheEnd();
    // Says where the tool departs from the trace and answers that as a product would.
    Step Diverge(const std::string& came, const std::vector<uint8_t>& cameBytes, const std::string& kind);
    // What the tool did that the trace has not come to (bytes elsewhere); false when nothing.
    bool SomethingElse(std::string& came, std::vector<uint8_t>& bytes, std::string& kind) const;
    // The wait for the tool at the cursor: given up after its bound, else Wait.
    Step WaitForTool();
    // After a departure: lets the tool read the answer and end, within a bound.
    void Linger(const volatile std::sig_atomic_t& stop);
    std::string ExpectedText() const;
    int ListenPort(const std::string& kind) const;
    uint64_t DelayNs() const;
    static int KindIndex(const std::string& kind);

    const SimConfig& config_;
    CTranscript log_;
    CTraceReader reader_;
    TraceRecord record_;
    bool atEnd_ = false;
    uint64_t previousMicros_ = 0;
    uint64_t cursorSinceNs_ = 0;   // when the record at the cursor became the next
    size_t matchedOfRecord_ = 0;   // bytes of a sent record already matched
    uint32_t recordedBps_ = 0;     // the serial line's speed in the recorded run, 0 before its open
    uint64_t lastToolNs_ = 0;      // when the tool last did something
    uint64_t divergingSinceNs_ = 0;

    // What the trace needs, from the survey.
    bool needsSerial_ = false;
    bool needsTcp_ = false;
    bool needsPort_[3] = {false, false, false};  // text, frame, module
    bool needsTftp_ = false;
    int textPort_ = 23, framePort_ = 5000, modulePort_ = 5001, tftpPort_ = 69;

    std::unique_ptr<CPtyChannel> pty_;
    std::vector<uint8_t> ptyIn_;
    bool ptyOpen_ = false;
    int listen_[3] = {-1, -1, -1};  // text, frame, module
    std::vector<std::unique_ptr<Connection>> connections_;
    Connection* current_[3] = {nullptr, nullptr, nullptr};
    std::deque<Datagrams> datagrams_;
    std::vector<uint8_t> toolAddress_;  // sockaddr of the tool's TFTP client
    std::string divergence_;
};
