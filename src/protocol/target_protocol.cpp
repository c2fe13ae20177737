// Construction, the link, the owner forwarders and the byte wait shared by
// every receive of the engine.
#include "protocol/target_protocol.h"

#include <cstring>

#include "link/link_factory.h"
#include "report/error_codes.h"

bool IsSmallBlockTarget(uint8_t targetId)
{
    return targetId == 3 || targetId == 4 || targetId == 5 || targetId == 7;
}

CTargetProtocol::CTargetProtocol(LinkKind kind, IClock& clock)
    : CTargetProtocol(MakeLink(kind, clock), clock)
{
}

CTargetProtocol::CTargetProtocol(std::unique_ptr<ITargetLink> link, IClock& clock)
    : clock_(clock), link_(std::move(link)), traits_(link_ ? link_->Traits() : TcpLinkTraits)
{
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
    burstCount_ = 0;
    return Opened(link_->Open(address));
}

int CTargetProtocol::Opened(int result)
{
    if (result) return 1;
    const std::string reason = link_->LastError();
    if (owner_ && !reason.empty()) owner_->LinkOpenFailed(reason);
    return 0;
}

int CTargetProtocol::Close()
{
    if (!link_) return 0;
    burstCount_ = 0;
    return link_->Close();
}

void CTargetProtocol::ShowProgress(uint8_t targetId, RunActivity activity, const char* text, int showBar, int percent)
{
    if (owner_) owner_->OnRunEvent(StatusEvent(targetId, activity, text, showBar, percent));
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

void CTargetProtocol::PauseSeconds(uint8_t n)
{
    for (uint8_t i = 0; i < n; ++i) {
        clock_.SleepMillis(1000);
        PumpMessages();
    }
}

uint32_t CTargetProtocol::PollBudget(uint32_t timeoutSeconds)
{
    return timeoutSeconds > 40 ? 4000 : timeoutSeconds * 100;
}

bool CTargetProtocol::WaitForByte(uint32_t budget, const CAnswerDeadline& deadline)
{
    if (deadline.Passed()) {
        pollCountdown_ = 0;
        return false;
    }
    // The bytes of the last count are handed out before the link is asked
    // again (a TCP link counts 1 while readable: it is asked before every byte).
    if (burstCount_ > 0) {
        pollCountdown_ = 0;
        return true;
    }
    pollCountdown_ = budget;
    if (!link_ || pollCountdown_ == 0) return false;
    for (;;) {
        const uint32_t waiting = link_->BytesWaiting();
        if (waiting > 0) {
            burstCount_ = waiting;
            pollCountdown_ = 0;
            return true;
        }
        // A quiet tick; a byte that arrives ends it at once.
        --pollCountdown_;
        link_->WaitReadable(10);
        if (pollCountdown_ == 0 || deadline.Passed()) {
            pollCountdown_ = 0;
            return false;
        }
    }
}

int CTargetProtocol::ReadOneByte(uint8_t* byte)
{
    if (!link_) return 0;
    const int ok = link_->ReadByte(&readByte_[0]);
    if (burstCount_ > 0) --burstCount_;
    if (!ok) {
        burstCount_ = 0;
        return 0;
    }
    *byte = readByte_[0];
    return 1;
}

void CTargetProtocol::PurgeLink()
{
    if (!link_) return;
    link_->Purge();
    burstCount_ = 0;
}

int CTargetProtocol::WriteSendBuffer(uint32_t count)
{
    if (!link_ || count > MaxFrameLength) return 0;
    // Between frames is the only safe place to stop.
    if (owner_ && owner_->StopRequested()) return 0;
    return link_->Write(sendBuffer_, count) ? 1 : 0;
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
