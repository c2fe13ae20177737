#include "update/tftp_session.h"

#include <cstring>

#include "link/datagram_socket.h"
#include "link/udp_socket.h"
#include "platform/control_characters.h"
#include "protocol/answer_deadline.h"
#include "protocol/exchange.h"
#include "report/error_codes.h"

namespace {

constexpr uint32_t BlockSize = 512;
constexpr uint32_t ReplyPolls = 300;  // 300 quiet polls of 10 ms: about 3 s
constexpr uint32_t PollMillis = 10;

constexpr uint8_t OpWriteRequest = 2;
constexpr uint8_t OpData = 3;
constexpr uint8_t OpError = 5;

const char* const TransferMode = "octet";

}  // namespace

const char* TftpStatusText(uint8_t kind)
{
    switch (kind) {
    case 1: return "Updating(bootloader)...";
    case 2: return "Updating(image + cne)...";
    case 3: return "Updating(image)...";
    default: return "Updating...";
    }
}

const char* TftpErrorText(uint16_t code)
{
    switch (code) {
    case 1: return "File not found.";
    case 2: return "Access violation.";
    case 3: return "Disk full or allocation exceeded.";
    case 4: return "Illegal TFTP operation.";
    case 5: return "Unknown transfer ID.";
    case 6: return "File already exists.";
    case 7: return "No such user.";
    default: return "Not defined Error.";
    }
}

CTftpSession::CTftpSession(IClock& clock) : clock_(clock), socket_(std::make_unique<CUdpSocket>()) {}

CTftpSession::CTftpSession(std::unique_ptr<IDatagramSocket> socket, IClock& clock)
    : clock_(clock), socket_(std::move(socket))
{
}

CTftpSession::~CTftpSession()
{
    if (socket_) socket_->Close();
}

int CTftpSession::Open(const std::string& address)
{
    address_ = address;
    return socket_ && socket_->Open(address) ? 1 : 0;
}

void CTftpSession::Close()
{
    if (socket_) socket_->Close();
}

int CTftpSession::SendFile(uint8_t targetId, uint8_t kind, const std::string& fileName, const uint8_t* data,
                           uint32_t size)
{
    if (SendWriteRequest(targetId, kind, fileName) != 0) return 0;
    return SendData(targetId, kind, data, size) == 0 ? 1 : 0;
}

bool CTftpSession::StopRequested() const { return owner_ && owner_->StopRequested(); }

int CTftpSession::AwaitReply(uint16_t expectedBlock)
{
    replyParser_.Start(expectedBlock);
    // Each datagram starts the quiet countdown again, so a peer that keeps
    // sending without ever answering would hold the wait for ever: the whole
    // wait has a limit of its own.
    const CAnswerDeadline deadline(clock_, ReplyPolls);
    for (;;) {
        uint32_t countdown = ReplyPolls;
        // Only quiet polls count, so a datagram ends the wait at once.
        while (!socket_->IsReadable()) {
            if (countdown == 0 || deadline.Passed()) return ReplyTimeout;
            if (StopRequested()) return ReplyStopped;
            --countdown;
            socket_->WaitReadable(PollMillis);
            if (owner_) owner_->WhileWaiting();
        }
        const int reply = TakeDatagram();
        if (reply != 0) return reply;
        if (deadline.Passed()) return ReplyTimeout;
        if (StopRequested()) return ReplyStopped;
    }
}

int CTftpSession::TakeDatagram()
{
    uint32_t count = socket_->ReceiveFrom(receiveBuffer_, sizeof receiveBuffer_);
    switch (socket_->LastOrigin()) {
    case DatagramOrigin::ReceiveFailed: return ReplyReceiveFailed;
    case DatagramOrigin::OtherAddress: return 0;  // not part of this transfer
    case DatagramOrigin::ModuleAddress: break;
    }
    if (!socket_->CheckTransferId()) {
        // Another port of the module: told so, and the transfer goes on.
        SendErrorPacket(5);
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const int reply = replyParser_.Feed(receiveBuffer_[i]);
        // A duplicate or late ACK: the rest of its datagram is ignored, and so is it.
        if (reply == ReplyOldBlock) return 0;
        if (reply != 0) return reply;  // the rest of the datagram is ignored
    }
    // No packet complete yet: the parse goes on with the next datagram.
    return replyParser_.EndOfDatagram();
}

int CTftpSession::SendErrorPacket(uint16_t code)
{
    const char* text = TftpErrorText(code);
    uint32_t textLength = uint32_t(std::strlen(text));
    errorBuffer_[0] = 0x00;
    errorBuffer_[1] = OpError;
    errorBuffer_[2] = uint8_t(code >> 8);
    errorBuffer_[3] = uint8_t(code);
    std::memcpy(errorBuffer_ + 4, text, textLength + 1);
    return socket_->SendToSourceOfLast(errorBuffer_, 4 + textLength + 1);
}

void CTftpSession::Fail(uint8_t targetId, int code, int percent, uint16_t block)
{
    // A transfer a stop cut short is no failure of the module.
    if (!owner_ || StopRequested()) return;
    owner_->OnRunEvent(ReportEvent(targetId, code, StepUpdate, percent));
    // The report's text is the system's; what the server did goes beside it.
    owner_->LinkOpenFailed(FailureReason(code, block));
}

std::string CTftpSession::FailureReason(int code, uint16_t block) const
{
    const std::string packet =
        (block == 0 ? std::string("the write request of \"") : "DATA block " + std::to_string(block) + " of \"") +
        WithoutControlCharacters(fileName_) + "\"";
    const std::string server = "the network module's TFTP server at " + address_;
    switch (code) {
    case ErrTarget: {
        return server + " refused " + packet + ": ERROR " + std::to_string(replyParser_.ErrorCode()) + " \"" +
               WithoutControlCharacters(replyParser_.ErrorMessage()) + "\"";
    }
    case ErrTimeout:
        return "no answer from " + server + " to " + packet + ", sent " + std::to_string(ExchangeResends + 1) +
               " times " + std::to_string(ReplyPolls * PollMillis / 1000) + " s apart";
    case ErrComm: return packet + " could not be sent to " + server;
    default:
        return server + " did not acknowledge " + packet + ": " +
               (lastReply_ == ReplyReceiveFailed  ? "receiving from it failed"
                : lastReply_ == ReplyOtherBlock ? "it acknowledged a block not sent yet"
                                                : "its answers did not fit");
    }
}

int CTftpSession::ExchangePacket(uint16_t expectedBlock, uint8_t targetId, uint8_t kind, bool showEachSend,
                                 int blockPercent, int& shownPercent)
{
    return Exchange(
        ExchangePolicy{},
        [&] {
            // Once a stop is asked for, nothing more goes out.
            if (StopRequested() || !socket_->SendTo(packetBuffer_, packetLength_)) return false;
            if (showEachSend) {
                if (owner_)
                    owner_->OnRunEvent(
                        StatusEvent(targetId, RunActivity::Updating, TftpStatusText(kind), 1, blockPercent));
                shownPercent = blockPercent;
            }
            return true;
        },
        [&] {
            lastReply_ = AwaitReply(expectedBlock);
            switch (lastReply_) {
            case ReplyAck: return AttemptAnswered;
            case ReplyError: return AttemptRefused;
            case ReplyTimeout: return AttemptSilent;
            case ReplyStopped: return AttemptSilent;  // the resend is refused: the exchange ends there
            default: return AttemptBad;               // failed receive, an ACK of a block not sent
            }
        });
}

int CTftpSession::SendWriteRequest(uint8_t targetId, uint8_t kind, const std::string& fileName)
{
    if (owner_) owner_->OnRunEvent(StatusEvent(targetId, RunActivity::Updating, TftpStatusText(kind), 1, 0));
    fileName_ = fileName;

    uint32_t nameLength = uint32_t(fileName.size());
    uint32_t modeLength = uint32_t(std::strlen(TransferMode));
    if (2 + nameLength + 1 + modeLength + 1 > sizeof packetBuffer_) {
        // Cannot go out as one datagram.
        Fail(targetId, ErrComm, 0, 0);
        return ErrComm;
    }
    packetBuffer_[0] = 0x00;
    packetBuffer_[1] = OpWriteRequest;
    std::memcpy(packetBuffer_ + 2, fileName.data(), nameLength);
    packetBuffer_[2 + nameLength] = 0x00;
    std::memcpy(packetBuffer_ + 3 + nameLength, TransferMode, modeLength + 1);
    packetLength_ = 2 + nameLength + 1 + modeLength + 1;

    int shownPercent = 0;
    int code = ExchangePacket(0, targetId, kind, false, 0, shownPercent);
    if (code != 0) Fail(targetId, code, 0, 0);
    return code;
}

int CTftpSession::SendData(uint8_t targetId, uint8_t kind, const uint8_t* data, uint32_t size)
{
    uint16_t block = 0;
    uint32_t offset = 0;
    int percent = 0;  // the last percentage shown, for the report
    int bytesPercent = -1;  // of the bytes acknowledged, said last
    for (;;) {
        ++block;
        uint32_t count = size - offset < BlockSize ? size - offset : BlockSize;
        packetBuffer_[0] = 0x00;
        packetBuffer_[1] = OpData;
        packetBuffer_[2] = uint8_t(block >> 8);
        packetBuffer_[3] = uint8_t(block);
        if (count > 0) std::memcpy(packetBuffer_ + 4, data + offset, count);
        offset += count;
        packetLength_ = 4 + count;
        // A short block ends the file, so a size that is a multiple of 512
        // ends with an empty block.
        bool last = count < BlockSize;

        // An empty file is all sent with its single empty block: 100.
        int blockPercent = size == 0 ? 100 : int(uint64_t(offset) * 100u / size);

        int code = ExchangePacket(block, targetId, kind, true, blockPercent, percent);
        if (code != 0) {
            Fail(targetId, code, percent, block);
            return code;
        }
        // The empty block that closes a whole number of blocks adds no bytes.
        if (count > 0 && owner_ && TransferDue(offset, size, bytesPercent))
            owner_->OnRunEvent(TransferEvent(targetId, RunActivity::Updating, offset, size));
        if (last) return 0;
    }
}
