// CTargetProtocol: the protocol engine through which the update sequences
// talk to the product's targets. One class over a link; where the serial and
// the network engine differ, the engine reads its link's LinkTraits.
//
// Results, as the system fixes them per operation (callers rely on both):
// the frame commands SwitchTarget, DeclareArea and RequestUpload, the block
// sends, the text commands and the bootloader commands return 0 or an
// ErrorCode; the composite operations (ConnectTarget, ChangeBaudRate,
// RequestInfo, RebootToUpdateMode, InquireVersions, WriteImage, ...) and the
// link operations return 1 for success and 0 for failure. Each declaration
// below names its convention. A failure is reported through the owner once,
// by the operation that detects it; the reboot texts and RebootToApplication
// report nothing and leave the meaning to their callers.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/link_address.h"
#include "link/link_traits.h"
#include "link/target_link.h"
#include "platform/clock.h"
#include "protocol/answer_deadline.h"
#include "protocol/exchange.h"
#include "protocol/protocol_owner.h"

constexpr uint32_t MaxFrameLength = 1035;   // 1024 data bytes + 11
constexpr uint32_t SmallFrameLength = 267;  // 256 data bytes + 11
constexpr uint32_t MaxBlockData = 1024;
static_assert(LongestAnswerBytes == MaxFrameLength, "the overall wait limit allows for the largest frame");
constexpr uint32_t SmallBlockData = 256;

// Targets whose data frames carry at most 256 bytes.
bool IsSmallBlockTarget(uint8_t targetId);

enum FrameResult : int {
    RxAck = 1,
    RxNak = 2,
    RxConnect = 3,
    RxInfo = 4,
    RxData = 5,
    RxProgram = 6,
    RxError = 7,
    RxTimeout = 8,
    RxBadFrame = 9,
    RxChecksum = 10,
    RxReadFailed = 11,
};

// How a received frame ends one attempt of a command that expects the letter of expected.
AttemptResult AttemptOfFrame(FrameResult result, FrameResult expected);

enum AreaKind : uint8_t { AreaProgram = 0, AreaParameters = 2 };

enum BlockPhase : uint8_t { PhaseOnly = 0, PhaseFirst = 1, PhaseMiddle = 2, PhaseLast = 3 };

struct TargetInfo {
    uint32_t code = 0;
    uint16_t wordA = 0;
    uint16_t wordB = 0;
    std::array<uint16_t, 20> slotVersions{};
    std::array<uint32_t, 20> slotChecks{};
};

struct DataFrameInfo {
    uint8_t letter = 0;
    uint8_t targetId = 0;
    uint8_t phase = 0;
    uint32_t length = 0;
    uint32_t address = 0;
    uint32_t lastAddress = 0;
};

// Version texts answered to "VI?", per target ID 1-20 (index ID - 1).
struct VersionTable {
    char primary[20][21];
    char secondary[20][21];
};

// Decodes a version answer line ("VI", records, CR) of count bytes into table,
// which is cleared first. 1/0; the engine's ParseVersionAnswer is this over
// the line it received last.
int ParseVersionAnswerLine(const uint8_t* line, uint32_t count, VersionTable& table);

// Length of an 'I' answer frame with slotCount slots (only the low 8 bits count).
uint32_t InfoFrameLength(uint32_t slotCount);
// Decodes an 'I' answer frame of length bytes; all zero when slotCount is
// above 20 or the frame is shorter than InfoFrameLength(slotCount).
TargetInfo ParseInfoFrame(const uint8_t* frame, uint32_t length, uint32_t slotCount);

class CTargetProtocol {
public:
    // Creates the real link of the kind (CSerialLink or CTcpLink), closed.
    CTargetProtocol(LinkKind kind, IClock& clock);
    // The engine over a given link (a fake one in tests).
    CTargetProtocol(std::unique_ptr<ITargetLink> link, IClock& clock);
    virtual ~CTargetProtocol();

    CTargetProtocol(const CTargetProtocol&) = delete;
    CTargetProtocol& operator=(const CTargetProtocol&) = delete;

    // How the engine's link behaves; the sequences read it too.
    const LinkTraits& Traits() const { return traits_; }
    void SetOwner(IProtocolOwner* owner) { owner_ = owner; }

    // ---- link ----
    // Opens the link at an address of its kind (an open link is closed
    // first); a failure's reason goes to the owner's LinkOpenFailed. 1/0.
    [[nodiscard]] int Open(const LinkAddress& address);
    // The link's Close: serial non-zero when an open port was closed, TCP 0.
    int Close();
    // Why the link's last Open failed (see ITargetLink::LastError).
    std::string LinkError() const { return link_ ? link_->LastError() : std::string(); }
    // What the link opened last, for the operator (see ITargetLink::Label).
    std::string LinkLabel() const { return link_ ? link_->Label() : std::string(); }
    // The line gave back exactly what the engine sent (a loopback plug, a
    // modem in echo mode, a wrong cable). From then on the echo of every
    // frame is taken off before its answer is read, so the echo of a 'C'
    // (the same bytes as the product's answer) is never taken for it.
    bool LineEchoes() const { return lineEchoes_; }
    // Bytes heard on the engine's links that were not its own echo.
    uint64_t PeerBytesHeard() const { return peerBytesHeard_; }
    // Answers among them: whole frames with their checksum, and answer lines
    // or texts that matched. None while bytes were heard: a line that talks,
    // but not as the product does.
    uint64_t AnswersHeard() const { return answersHeard_; }
    // The ports or addresses the engine has opened, each once, in order, and
    // the clock's time of the first of those opens.
    const std::vector<std::string>& OpenedLabels() const { return openedLabels_; }
    uint64_t FirstOpenMicros() const { return firstOpenMicros_; }
    // Every byte of the link to a wire trace (none: no trace).
    void SetLinkTrace(ILinkTrace* trace)
    {
        if (link_) link_->SetTrace(trace);
    }

    // ---- frames ----
    // 1/0; the transfers do not look at it: a lost frame shows as the next wait's time-out.
    int SendAck(uint8_t targetId);
    int SendNak(uint8_t targetId);
    [[nodiscard]] FrameResult ReceiveFrame(uint8_t targetId, uint32_t timeoutSeconds);
    [[nodiscard]] FrameResult ReceiveInfoFrame(uint8_t targetId, uint32_t slotCount, uint32_t timeoutSeconds);
    static uint32_t FrameSum(const uint8_t* bytes, int count);
    uint8_t LastTargetError() const;

    // Owner forwarders; each does nothing without an owner.
    void ShowProgress(uint8_t targetId, RunActivity activity, const char* text, int showBar, int percent);
    // Bytes done of a transfer, said at each whole percent and at the end
    // (lastPercent: what was said last, -1 before the first).
    void ShowTransfer(uint8_t targetId, RunActivity activity, uint64_t done, uint64_t total, int& lastPercent);
    void ReportError(int targetId, int errorCode, int step, int progress);
    void PumpMessages();
    void WhileWaiting();

    // ---- single commands ----
    [[nodiscard]] int SwitchTarget(uint8_t targetId, uint8_t nextTargetId, uint8_t linkByte);  // 0 or ErrorCode
    [[nodiscard]] int ConnectTarget(uint8_t targetId, uint32_t timeoutSeconds);                // 1/0
    [[nodiscard]] int ChangeBaudRate(uint8_t targetId, uint8_t baudIndex);  // 1/0, links with a line speed only
    [[nodiscard]] int RequestInfo(uint8_t targetId, uint32_t startAddress, uint32_t endAddress,
                                  uint32_t slotCount);  // 1/0
    TargetInfo ParseInfo(uint32_t slotCount) const;
    [[nodiscard]] int DeclareArea(uint8_t targetId, uint8_t areaKind, uint16_t version, uint32_t startAddress,
                                  uint32_t endAddress);  // 0 or ErrorCode
    [[nodiscard]] int RequestUpload(uint8_t targetId, uint8_t areaKind, uint32_t startAddress,
                                    uint32_t endAddress);  // 0 or ErrorCode
    void PauseSeconds(uint8_t n);

    // ---- text commands ----
    [[nodiscard]] int SendText(const char* text);  // 1/0
    [[nodiscard]] int WaitForLine(const char* expectedStart,
                                  uint32_t timeoutSeconds);  // 0, ErrComm, ErrTimeout, TextOverflow
    [[nodiscard]] int SendRebootUpdate();                    // 0 or ErrorCode
    [[nodiscard]] int SendVersionInquiry();
    [[nodiscard]] int SendRebootNormal();
    [[nodiscard]] int SendRebootInit();
    [[nodiscard]] int RebootToUpdateMode();  // 1/0
    [[nodiscard]] int InquireVersions();     // 1/0
    [[nodiscard]] int ParseVersionAnswer();  // 1/0
    const VersionTable& Versions() const { return versions_; }

    // ---- block transfers (buffers of MaxImageSize bytes belong to the caller) ----
    [[nodiscard]] int WriteImage(uint8_t targetId, uint16_t version, uint32_t startAddress, uint32_t endAddress,
                                 const uint8_t* bytes, uint32_t length);  // 1/0
    [[nodiscard]] int WriteParameters(uint32_t startAddress, uint32_t endAddress, const uint8_t* bytes,
                                      uint32_t length);  // 1/0
    [[nodiscard]] int ReadParameters(uint32_t* startAddress, uint32_t* endAddress, uint8_t* buffer,
                                     uint32_t* count);  // 1/0
    [[nodiscard]] int ReadBack(uint8_t targetId, uint32_t startAddress, uint32_t endAddress, uint8_t* buffer,
                               uint32_t* count);  // 1/0
    [[nodiscard]] int SendProgramBlocks(uint8_t targetId, uint32_t startAddress, uint32_t endAddress,
                                        const uint8_t* bytes, uint32_t length);  // 0 or ErrorCode
    [[nodiscard]] int SendDataBlocks(uint8_t targetId, uint32_t startAddress, uint32_t endAddress, const uint8_t* bytes,
                                     uint32_t length);  // 0 or ErrorCode
    DataFrameInfo DataFrameHeader() const;
    [[nodiscard]] int StoreDataFrame(uint8_t* buffer, uint32_t* count);  // 1/0

    // ---- network module bootloader channel (network engine, TCP 5001) ----
    [[nodiscard]] int WaitForText(const char* expected,
                                  uint32_t seconds);          // 0 match, 1 receive failed, 4 time-out, 5 too long
    [[nodiscard]] int RebootToApplication(uint8_t targetId);  // 0 or ErrorCode, never reports
    [[nodiscard]] int RebootToBootloader(uint8_t targetId);   // 0 or ErrorCode, reports
    [[nodiscard]] int UpdateBootloader(uint8_t targetId);
    [[nodiscard]] int UpdateImage(uint8_t targetId);
    [[nodiscard]] int UpdateImageCne(uint8_t targetId);
    [[nodiscard]] int EraseImage(uint8_t targetId);
    [[nodiscard]] int WaitUpdateOk(uint8_t targetId);  // 1/0

    // The last frame or text line received.
    const uint8_t* ReceiveBuffer() const { return receiveBuffer_; }
    uint32_t ReceivedCount() const { return receivedCount_; }

private:
    struct FrameCommand;

    // The quiet-gap budget of a wait of S seconds: S x 100 ticks, at most 4000.
    static uint32_t PollBudget(uint32_t timeoutSeconds);
    // Waits for one byte, at most budget quiet 10 ms ticks and never past the
    // wait's deadline; true when one waits. When the link has to be read,
    // up to wanted bytes (those the caller takes in any case) come in one read.
    bool WaitForByte(uint32_t budget, const CAnswerDeadline& deadline, uint32_t wanted = 1);
    int ReadOneByte(uint8_t* byte);
    // Moves up to most bytes that the last read brought into to, without
    // asking the link; their number.
    uint32_t TakeBuffered(uint8_t* to, uint32_t most);
    // One read of the link into the burst: bytes taken, 0 none waiting, -1 failed.
    int TakeFromLink(uint32_t wanted);
    void DropBurst()
    {
        burstPos_ = burstEnd_ = 0;
        burstFailed_ = false;
        countedWaiting_ = 0;
    }
    void PurgeLink();
    // After a broken answer: what the line still holds of it, and whatever
    // follows without a quiet gap, is read and dropped, until the line has
    // been quiet BrokenAnswerQuietMillis (at most as long as the longest
    // answer takes on the slowest line, plus that gap). A read failure stays
    // for the next receive.
    void DrainBrokenAnswer();
    // AttemptOfFrame, and a broken frame's rest drained before the next wait or resend.
    [[nodiscard]] AttemptResult FrameAttempt(FrameResult result, FrameResult expected);
    // What was sent last coming back: taken off when it comes whole (the
    // line echoes), else what came is left for the answer. Waits within the
    // answer's own budget and deadline: false when it ran out (the answer's
    // wait is over too).
    [[nodiscard]] bool SkipEcho(uint32_t budget, const CAnswerDeadline& deadline);
    [[nodiscard]] FrameResult ReceiveWithTable(uint8_t targetId, uint32_t slotCount, uint32_t timeoutSeconds,
                                               bool infoTable);
    [[nodiscard]] int WriteSendBuffer(uint32_t count);
    // Builds 0xAA, letter, target ID, the fields and the checksum in the send
    // buffer; returns the length. Fields may already lie in place at offset 3.
    uint32_t BuildFrame(uint8_t letter, uint8_t targetId, const uint8_t* fields, uint32_t fieldCount);
    // Sends the command's frame until it is answered; 0 or the reported ErrorCode.
    [[nodiscard]] int RunFrameCommand(const FrameCommand& command);
    [[nodiscard]] int SendBlocks(bool program, uint8_t targetId, uint32_t startAddress, uint32_t endAddress,
                                 const uint8_t* bytes, uint32_t length);
    [[nodiscard]] int ReceiveUpload(bool program, uint8_t targetId, uint32_t startAddress, uint32_t endAddress,
                                    uint8_t* buffer, uint32_t* count, uint32_t* outStart, uint32_t* outEnd);
    // versionAnswer: a line that does not parse as a version answer is a bad
    // answer (resent); if the last one still does not, the result is 0 and
    // the caller's parse fails on it.
    [[nodiscard]] int RunTextCommand(const char* text, const char* expected, bool pumpBeforeResend,
                                     bool versionAnswer);
    [[nodiscard]] int SendUntilAnswered(const char* command, const char* answer);
    [[nodiscard]] int RunBootloaderCommand(uint8_t targetId, const char* command, const char* answer);
    [[nodiscard]] int RunReboot(uint8_t targetId, bool toBootloader);
    // The link's open result; a failure's reason goes to the owner.
    int Opened(int result);

    IClock& clock_;
    std::unique_ptr<ITargetLink> link_;
    LinkTraits traits_;
    IProtocolOwner* owner_ = nullptr;
    VersionTable versions_{};
    uint32_t pollCountdown_ = 0;
    uint8_t sendBuffer_[MaxFrameLength + 1] = {};
    // What one link read took and the receive has not handed out yet: never
    // more than the receive takes in any case, so what follows a frame stays
    // in the link. Emptied with the link's queue all the same (purge, close,
    // open).
    uint8_t burst_[MaxFrameLength + 1] = {};
    uint32_t burstPos_ = 0;
    uint32_t burstEnd_ = 0;
    bool burstFailed_ = false;     // the link's read failed: the next byte read fails
    uint32_t countedWaiting_ = 0;  // a link that only counts: bytes known to wait
    uint32_t sentCount_ = 0;       // the length of what the send buffer sent last
    bool echoDue_ = false;         // sent, and no receive has looked for its echo yet
    bool lineEchoes_ = false;
    std::string echoLabel_;  // the link the echo came on
    uint64_t peerBytesHeard_ = 0;
    uint64_t answersHeard_ = 0;
    uint64_t textHeard_ = 0;  // printable characters the bootloader channel took
    std::vector<std::string> openedLabels_;
    uint64_t firstOpenMicros_ = 0;
    uint8_t receiveBuffer_[MaxFrameLength + 1] = {};
    uint32_t receivedCount_ = 0;
};
