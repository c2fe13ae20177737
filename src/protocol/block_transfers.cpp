// Byte ranges to and from a target's memory in data frames ('P' program, 'D'
// parameters) of up to 1024 bytes (256 for the small-block targets), one
// acknowledged frame at a time.
#include "protocol/target_protocol.h"

#include <cstring>

#include "package/package_format.h"
#include "protocol/answer_timeouts.h"
#include "protocol/exchange.h"
#include "protocol/frame_fields.h"
#include "report/error_codes.h"

namespace {
// The status texts of the transfers, as each engine words them.
struct TransferTexts {
    const char* parameterWrite;     // while parameter data go out; none on a network link
    const char* parameterReceived;  // after each parameter frame received
    const char* verify;             // the read-back
};

constexpr TransferTexts SerialTexts{.parameterWrite = "Writing of product parameter...",
                                    .parameterReceived = "Backup of product parameter.",
                                    .verify = "Verifying..."};
constexpr TransferTexts NetworkTexts{
    .parameterWrite = nullptr, .parameterReceived = "Backup of product parameter...", .verify = "Verifying ..."};

const TransferTexts& TextsOf(LinkWording wording) { return wording == WordingSerial ? SerialTexts : NetworkTexts; }

// Percent of the range reached at position. A one-byte range has no divisor:
// it reads 100 once the position has reached its end, else 0.
int TransferPercent(uint32_t position, uint32_t startAddress, uint32_t endAddress)
{
    if (endAddress == startAddress) return position >= endAddress ? 100 : 0;
    return int((position - startAddress) * 100u / (endAddress - startAddress));
}
}  // namespace

int CTargetProtocol::WriteImage(uint8_t targetId, uint16_t version, uint32_t startAddress, uint32_t endAddress,
                                const uint8_t* bytes, uint32_t length)
{
    if (DeclareArea(targetId, AreaProgram, version, startAddress, endAddress) != ErrNone) return 0;
    return SendProgramBlocks(targetId, startAddress, endAddress, bytes, length) == ErrNone ? 1 : 0;
}

int CTargetProtocol::WriteParameters(uint32_t startAddress, uint32_t endAddress, const uint8_t* bytes, uint32_t length)
{
    if (DeclareArea(1, AreaParameters, 0, startAddress, endAddress) != ErrNone) return 0;
    return SendDataBlocks(1, startAddress, endAddress, bytes, length) == ErrNone ? 1 : 0;
}

int CTargetProtocol::SendProgramBlocks(uint8_t targetId, uint32_t startAddress, uint32_t endAddress,
                                       const uint8_t* bytes, uint32_t length)
{
    return SendBlocks(true, targetId, startAddress, endAddress, bytes, length);
}

int CTargetProtocol::SendDataBlocks(uint8_t targetId, uint32_t startAddress, uint32_t endAddress, const uint8_t* bytes,
                                    uint32_t length)
{
    return SendBlocks(false, targetId, startAddress, endAddress, bytes, length);
}

int CTargetProtocol::SendBlocks(bool program, uint8_t targetId, uint32_t startAddress, uint32_t endAddress,
                                const uint8_t* bytes, uint32_t length)
{
    const uint32_t blockSize = IsSmallBlockTarget(targetId) ? SmallBlockData : MaxBlockData;
    const uint8_t letter = program ? 'P' : 'D';
    const TransferTexts& texts = TextsOf(traits_.wording);

    // The cursor of this call.
    uint32_t source = 0;
    uint64_t nextAddress = startAddress;  // may pass 0xFFFFFFFF at the top of memory
    int percent = 0;
    int bytesPercent = -1;
    const RunActivity bytesActivity = program ? RunActivity::Updating : RunActivity::WritingParameter;

    if (program)
        ShowProgress(targetId, RunActivity::Updating, "Updating...", 0, 0);
    else if (texts.parameterWrite)
        ShowProgress(targetId, RunActivity::WritingParameter, texts.parameterWrite, 1, 0);

    for (bool first = true;; first = false) {
        // The block's data go straight behind the frame's 10-byte header.
        uint8_t phase = first ? PhaseFirst : PhaseMiddle;
        const uint32_t blockAddress = uint32_t(nextAddress);
        uint8_t* const fields = sendBuffer_ + 3;
        uint8_t* const data = sendBuffer_ + 10;
        uint32_t count = 0;
        for (;;) {
            // The byte at the end address is still sent; a source that ends at a
            // block boundary before the end is followed by an empty last block.
            if (source >= length) {
                phase = PhaseLast;
                break;
            }
            data[count++] = bytes[source++];
            ++nextAddress;
            if (nextAddress > endAddress) {
                phase = PhaseLast;
                break;
            }
            if (count == blockSize) break;
        }
        fields[0] = phase;
        PutWord(fields + 1, uint16_t(count));
        PutLong(fields + 3, blockAddress);
        const uint32_t frameLength = BuildFrame(letter, targetId, fields, 7 + count);

        // The target erases the area before it answers the first of several
        // blocks, and finishes writing before it answers the last.
        uint32_t timeoutSeconds = BlockAnswerTimeout;
        if (program && phase == PhaseFirst) timeoutSeconds = FirstBlockTimeout;
        if (program && phase == PhaseLast) timeoutSeconds = LastBlockTimeout;

        const int failure = Exchange(
            ExchangePolicy{},
            [&] {
                if (!WriteSendBuffer(frameLength)) return false;
                if (program) {
                    // Shown again with every resend of the block.
                    percent = TransferPercent(blockAddress, startAddress, endAddress);
                    if (phase == PhaseFirst)
                        ShowProgress(targetId, RunActivity::Erasing, "Erasing...", 0, 0);
                    else
                        ShowProgress(targetId, RunActivity::Updating, "Updating...", 1, percent);
                }
                return true;
            },
            [&] { return FrameAttempt(ReceiveFrame(targetId, timeoutSeconds), RxAck); });
        if (failure != ErrNone) {
            if (program)
                ReportError(targetId, failure, StepUpdate, percent);
            else
                ReportError(targetId, failure, StepSendBackup, 0);
            return failure;
        }
        ShowTransfer(targetId, bytesActivity, phase == PhaseLast ? length : source, length, bytesPercent);
        if (phase == PhaseLast) return ErrNone;
    }
}

DataFrameInfo CTargetProtocol::DataFrameHeader() const
{
    DataFrameInfo info;
    const uint8_t* f = receiveBuffer_;
    info.letter = f[1];
    info.targetId = f[2];
    info.phase = f[3];
    info.length = GetWord(f + 4);
    info.address = GetLong(f + 6);
    info.lastAddress = info.address + info.length - 1;
    return info;
}

int CTargetProtocol::StoreDataFrame(uint8_t* buffer, uint32_t* count)
{
    const DataFrameInfo info = DataFrameHeader();
    if ((info.letter != 'D' && info.letter != 'P') || info.phase > PhaseLast) return 0;
    // A frame cut at the receive limit was never checksummed and lacks its
    // tail: it is refused rather than stored in part.
    if (receivedCount_ < info.length + 11) return 0;
    if (info.phase == PhaseOnly || info.phase == PhaseFirst) *count = 0;
    uint32_t take = info.length;
    if (*count >= MaxImageSize)
        take = 0;
    else if (take > MaxImageSize - *count)
        take = MaxImageSize - *count;  // the excess is dropped
    std::memcpy(buffer + *count, receiveBuffer_ + 10, take);
    *count += take;
    return 1;
}

int CTargetProtocol::ReadParameters(uint32_t* startAddress, uint32_t* endAddress, uint8_t* buffer, uint32_t* count)
{
    *startAddress = 0;
    *endAddress = 0;
    *count = 0;
    ShowProgress(1, RunActivity::Backup, "Backup of product parameter...", 0, 0);
    std::memset(buffer, 0, MaxImageSize);
    if (RequestUpload(1, AreaParameters, 0, 0) != ErrNone) return 0;
    return ReceiveUpload(false, 1, 0, 0, buffer, count, startAddress, endAddress);
}

int CTargetProtocol::ReadBack(uint8_t targetId, uint32_t startAddress, uint32_t endAddress, uint8_t* buffer,
                              uint32_t* count)
{
    *count = 0;
    ShowProgress(targetId, RunActivity::Verifying, TextsOf(traits_.wording).verify, 1, 0);
    std::memset(buffer, 0, MaxImageSize);
    if (RequestUpload(targetId, AreaProgram, startAddress, endAddress) != ErrNone) return 0;
    return ReceiveUpload(true, targetId, startAddress, endAddress, buffer, count, nullptr, nullptr);
}

int CTargetProtocol::ReceiveUpload(bool program, uint8_t targetId, uint32_t startAddress, uint32_t endAddress,
                                   uint8_t* buffer, uint32_t* count, uint32_t* outStart, uint32_t* outEnd)
{
    const FrameResult expected = program ? RxProgram : RxData;
    const TransferTexts& texts = TextsOf(traits_.wording);
    // Some links resend a data frame only when asked.
    const bool nakBeforeRenewal = program && traits_.nakAsksResend;
    int percent = 0;
    int bytesPercent = -1;
    const uint64_t bytesTotal = uint64_t(endAddress) - startAddress + 1;

    for (;;) {
        // The request, or the 'A' to the frame before, has gone out: the
        // first attempt only waits; each renewed wait follows an 'N' where
        // the link needs it (a lost 'N' shows as the wait's time-out).
        int failure = Exchange(
            ExchangePolicy{.sendFirst = false},
            [&] {
                if (nakBeforeRenewal) SendNak(targetId);
                return true;
            },
            [&] { return FrameAttempt(ReceiveFrame(targetId, DataFrameTimeout), expected); });
        if (failure == ErrNone && !StoreDataFrame(buffer, count)) failure = ErrComm;
        if (failure != ErrNone) {
            if (program)
                ReportError(targetId, failure, StepVerify, percent);
            else
                ReportError(targetId, failure, StepReceiveBackup, 0);
            return 0;
        }

        const DataFrameInfo info = DataFrameHeader();
        if (program) {
            percent = TransferPercent(info.lastAddress, startAddress, endAddress);
            ShowProgress(targetId, RunActivity::Verifying, texts.verify, 1, percent);
        } else {
            ShowProgress(targetId, RunActivity::Backup, texts.parameterReceived, 0, 0);
            if (info.phase == PhaseOnly || info.phase == PhaseFirst) *outStart = info.address;
            if (info.phase == PhaseOnly || info.phase == PhaseLast) *outEnd = info.lastAddress;
        }
        if (program) {
            const bool last = info.phase == PhaseOnly || info.phase == PhaseLast;
            ShowTransfer(targetId, RunActivity::Verifying, last ? bytesTotal : *count, bytesTotal, bytesPercent);
        }
        SendAck(targetId);  // a lost 'A' shows as the next frame's time-out
        if (info.phase == PhaseOnly || info.phase == PhaseLast) return 1;
    }
}
