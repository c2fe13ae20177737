// Construction, the link, the owner forwarders and the byte wait shared by
// every receive of the engine.
#include "protocol/target_protocol.h"

#include <algorithm>
#include <cstring>

#include "link/link_factory.h"
#include "protocol/answer_timeouts.h"
#include "report/error_codes.h"

bool IsSmallBlockTarget(uint8_t targetId) { return targetId == 3 || targetId == 4 || targetId == 5 || targetId == 7; }

CTargetProtocol::CTargetProtocol(LinkKind kind, IClock& clock) : CTargetProtocol(MakeLink(kind, clock), clock) {}

CTargetProtocol::CTargetProtocol(std::unique_ptr<ITargetLink> link, IClock& clock)
    : clock_(clock), link_(std::move(link)), traits_(link_ ? link_->Traits() : TcpLinkTraits)
{
    if (link_) link_->SetWhileWaiting([this] { WhileWaiting(); });
}

CTargetProtocol::~CTargetProtocol()
{
    // Every link closes itself as it goes.
    link_.reset();
    owner_ = nullptr;
}

int CTargetProtocol::Open(const LinkAddress& address)
{
    if (!link_) return 0;
    DropBurst();
    return Opened(link_->Open(address));
}

int CTargetProtocol::Opened(int result)
{
    echoDue_ = false;
    if (result) {
        const std::string label = link_->Label();
        // The same port at another speed still echoes; another port or address may not.
        if (label != echoLabel_) lineEchoes_ = false;
        if (openedLabels_.empty()) firstOpenMicros_ = clock_.NowMicros();
        if (!label.empty() && std::find(openedLabels_.begin(), openedLabels_.end(), label) == openedLabels_.end())
            openedLabels_.push_back(label);
        return 1;
    }
    const std::string reason = link_->LastError();
    if (owner_ && !reason.empty()) owner_->LinkOpenFailed(reason);
    return 0;
}

int CTargetProtocol::Close()
{
    if (!link_) return 0;
    DropBurst();
    return link_->Close();
}

void CTargetProtocol::ShowProgress(uint8_t targetId, RunActivity activity, const char* text, int showBar, int percent)
{
    if (owner_) owner_->OnRunEvent(StatusEvent(targetId, activity, text, showBar, percent));
}

void CTargetProtocol::ShowTransfer(uint8_t targetId, RunActivity activity, uint64_t done, uint64_t total,
                                   int& lastPercent)
{
    if (owner_ && TransferDue(done, total, lastPercent))
        owner_->OnRunEvent(TransferEvent(targetId, activity, done, total));
}

void CTargetProtocol::ReportError(int targetId, int errorCode, int step, int progress)
{
    // The sends a stop refuses are no failure of the product.
    if (!owner_ || owner_->StopRequested()) return;
    RunEvent event = ReportEvent(targetId, errorCode, step, progress);
    if (uint8_t(errorCode) == ErrTarget) event.targetErrorCode = LastTargetError();
    owner_->OnRunEvent(event);
}

void CTargetProtocol::PumpMessages()
{
    if (owner_) owner_->PumpMessages();
}

void CTargetProtocol::WhileWaiting()
{
    if (owner_) owner_->WhileWaiting();
}

void CTargetProtocol::PauseSeconds(uint8_t n)
{
    for (uint8_t i = 0; i < n; ++i) {
        SleepInSlices(clock_, 1000, [this] {
            WhileWaiting();
            return true;
        });
        PumpMessages();
    }
}

uint32_t CTargetProtocol::PollBudget(uint32_t timeoutSeconds)
{
    return timeoutSeconds > 40 ? 4000 : timeoutSeconds * 100;
}

int CTargetProtocol::TakeFromLink(uint32_t wanted)
{
    if (link_->ReadsBursts()) {
        const int taken = link_->ReadWaiting(burst_, wanted < MaxFrameLength ? wanted : MaxFrameLength);
        if (taken > 0) peerBytesHeard_ += uint32_t(taken);
        return taken;
    }
    // A link that only counts: its count is used up one read a byte before
    // it is asked again (a readiness flag counts as one).
    if (countedWaiting_ == 0) countedWaiting_ = link_->BytesWaiting();
    if (countedWaiting_ == 0) return 0;
    --countedWaiting_;
    if (link_->ReadByte(&burst_[0])) {
        ++peerBytesHeard_;
        return 1;
    }
    countedWaiting_ = 0;
    return -1;
}

bool CTargetProtocol::SkipEcho(uint32_t budget, const CAnswerDeadline& deadline)
{
    if (!echoDue_) return true;
    echoDue_ = false;
    uint32_t matched = 0;
    while (matched < sentCount_) {
        if (!WaitForByte(budget, deadline, sentCount_ - matched)) return false;
        if (burstFailed_ && burstPos_ == burstEnd_) return true;  // the receive meets the failure itself
        uint8_t byte = 0;
        if (!ReadOneByte(&byte)) return true;
        if (byte == sendBuffer_[matched]) {
            ++matched;
            continue;
        }
        // Not the echo: what came goes back in front of the unread bytes. A
        // read never takes more than the echo still lacks, so it all fits.
        const uint32_t rest = burstEnd_ - (burstPos_ - 1);
        std::memmove(burst_ + matched, burst_ + burstPos_ - 1, rest);
        std::memcpy(burst_, sendBuffer_, matched);
        burstPos_ = 0;
        burstEnd_ = matched + rest;
        return true;
    }
    lineEchoes_ = true;
    echoLabel_ = link_->Label();
    peerBytesHeard_ -= sentCount_;
    return true;
}

bool CTargetProtocol::WaitForByte(uint32_t budget, const CAnswerDeadline& deadline, uint32_t wanted)
{
    // Bytes of the last read are handed out first; the link is asked again
    // only when they are used up. Time moves only in the ticks below, each
    // followed by a look at the deadline, so handing out bytes that were
    // already read never outlives it.
    if (burstPos_ != burstEnd_ || burstFailed_) {
        pollCountdown_ = 0;
        return true;
    }
    if (deadline.Passed()) {
        pollCountdown_ = 0;
        return false;
    }
    pollCountdown_ = budget;
    if (!link_ || pollCountdown_ == 0) return false;
    for (;;) {
        const int taken = TakeFromLink(wanted);
        if (taken != 0) {
            // A failed read counts as a byte that waits; reading it fails.
            burstPos_ = 0;
            burstEnd_ = taken > 0 ? uint32_t(taken) : 0;
            burstFailed_ = taken < 0;
            pollCountdown_ = 0;
            return true;
        }
        // A quiet tick; a byte that arrives ends it at once.
        --pollCountdown_;
        link_->WaitReadable(10);
        WhileWaiting();
        if (pollCountdown_ == 0 || deadline.Passed()) {
            pollCountdown_ = 0;
            return false;
        }
    }
}

int CTargetProtocol::ReadOneByte(uint8_t* byte)
{
    if (burstPos_ == burstEnd_) {
        burstFailed_ = false;
        return 0;
    }
    *byte = burst_[burstPos_++];
    return 1;
}

uint32_t CTargetProtocol::TakeBuffered(uint8_t* to, uint32_t most)
{
    uint32_t n = burstEnd_ - burstPos_;
    if (n > most) n = most;
    std::memcpy(to, burst_ + burstPos_, n);
    burstPos_ += n;
    return n;
}

void CTargetProtocol::PurgeLink()
{
    if (!link_) return;
    link_->Purge();
    DropBurst();
}

void CTargetProtocol::DrainBrokenAnswer()
{
    if (!link_ || burstFailed_) return;
    constexpr uint32_t quietTicks = BrokenAnswerQuietMillis / 10;
    const CAnswerDeadline deadline(clock_, quietTicks);
    burstPos_ = burstEnd_;
    while (WaitForByte(quietTicks, deadline, MaxFrameLength)) {
        if (burstFailed_ && burstPos_ == burstEnd_) return;
        burstPos_ = burstEnd_;
    }
}

AttemptResult CTargetProtocol::FrameAttempt(FrameResult result, FrameResult expected)
{
    if (result == RxChecksum || result == RxBadFrame) DrainBrokenAnswer();
    return AttemptOfFrame(result, expected);
}

int CTargetProtocol::WriteSendBuffer(uint32_t count)
{
    if (!link_ || count > MaxFrameLength) return 0;
    // Between frames is the only safe place to stop.
    if (owner_ && owner_->StopRequested()) return 0;
    if (!link_->Write(sendBuffer_, count)) return 0;
    sentCount_ = count;
    echoDue_ = true;
    return 1;
}

uint32_t CTargetProtocol::BuildFrame(uint8_t letter, uint8_t targetId, const uint8_t* fields, uint32_t fieldCount)
{
    sendBuffer_[0] = 0xAA;
    sendBuffer_[1] = letter;
    sendBuffer_[2] = targetId;
    if (fieldCount > 0 && fields != sendBuffer_ + 3) std::memmove(sendBuffer_ + 3, fields, fieldCount);
    const uint32_t length = fieldCount + 4;
    sendBuffer_[length - 1] = uint8_t(FrameSum(sendBuffer_, int(length - 1)));
    return length;
}
