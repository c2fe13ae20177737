// Byte ranges to and from a target's memory in data frames ('P' program, 'D'
// parameters) of up to 1024 bytes (256 for the small-block targets), one
// acknowledged frame at a time.
#include "protocol/target_protocol.h"

#include <cstring>

#include "package/package_format.h"
#include "report/error_codes.h"

namespace {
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

int CTargetProtocol::WriteParameters(uint32_t startAddress, uint32_t endAddress, const uint8_t* bytes,
                                     uint32_t length)
{
    if (DeclareArea(1, AreaParameters, 0, startAddress, endAddress) != ErrNone) return 0;
    return SendDataBlocks(1, startAddress, endAddress, bytes, length) == ErrNone ? 1 : 0;
}

int CTargetProtocol::SendProgramBlocks(uint8_t targetId, uint32_t startAddress, uint32_t endAddress,
                                       const uint8_t* bytes, uint32_t length)
{
    return SendBlocks(true, targetId, startAddress, endAddress, bytes, length);
}

int CTargetProtocol::SendDataBlocks(uint8_t targetId, uint32_t startAddress, uint32_t endAddress,
                                    const uint8_t* bytes, uint32_t length)
{
    return SendBlocks(false, targetId, startAddress, endAddress, bytes, length);
}

int CTargetProtocol::SendBlocks(bool program, uint8_t targetId, uint32_t startAddress, uint32_t endAddress,
                                const uint8_t* bytes, uint32_t length)
{
    enum State { StateBuild, StateSend, StateReceive, StateFailed };
    const uint32_t blockSize = IsSmallBlockTarget(targetId) ? SmallBlockData : MaxBlockData;
    const uint8_t letter = program ? 'P' : 'D';

    // The cursor of this call.
    uint32_t source = 0;
    uint64_t nextAddress = startAddress;  // may pass 0xFFFFFFFF at the top of memory
    bool first = true;
    uint8_t phase = PhaseFirst;
    uint32_t count = 0;
    uint32_t blockAddress = startAddress;
    int resends = 0;
    int percent = 0;
    uint32_t timeoutSeconds = 5;
    FrameResult last = RxTimeout;
    int failure = ErrNone;

    if (program)
        ShowProgress(targetId, RunActivity::Updating, "Updating...", 0, 0);
    else if (variant_ == EngineSerial)
        ShowProgress(targetId, RunActivity::WritingParameter, "Writing of product parameter...", 1, 0);

    State state = StateBuild;
    for (;;) {
        switch (state) {
        case StateBuild:
            phase = first ? PhaseFirst : PhaseMiddle;
            first = false;
            blockAddress = uint32_t(nextAddress);
            count = 0;
            for (;;) {
                // The byte at the end address is still sent; a source that ends at a
                // block boundary before the end is followed by an empty last block.
                if (source >= length) {
                    phase = PhaseLast;
                    break;
                }
                sendBuffer_[10 + count] = bytes[source];
                ++source;
                ++nextAddress;
                ++count;
                if (nextAddress > endAddress) {
                    phase = PhaseLast;
                    break;
                }
                if (count == blockSize) break;
            }
            sendBuffer_[0] = 0xAA;
            sendBuffer_[1] = letter;
            sendBuffer_[2] = targetId;
            sendBuffer_[3] = phase;
            sendBuffer_[4] = uint8_t(count >> 8);
            sendBuffer_[5] = uint8_t(count);
            sendBuffer_[6] = uint8_t(blockAddress >> 24);
            sendBuffer_[7] = uint8_t(blockAddress >> 16);
            sendBuffer_[8] = uint8_t(blockAddress >> 8);
            sendBuffer_[9] = uint8_t(blockAddress);
            sendBuffer_[10 + count] = uint8_t(FrameSum(sendBuffer_, int(count + 10)));
            state = StateSend;
            break;
        case StateSend:
            if (!WriteSendBuffer(count + 11)) {
                failure = ErrComm;
                state = StateFailed;
                break;
            }
            if (program) {
                percent = TransferPercent(blockAddress, startAddress, endAddress);
                if (phase == PhaseFirst) {
                    // The target erases the area before it answers the first block.
                    ShowProgress(targetId, RunActivity::Erasing, "Erasing...", 0, 0);
                    timeoutSeconds = 40;
                } else {
                    ShowProgress(targetId, RunActivity::Updating, "Updating...", 1, percent);
                    timeoutSeconds = phase == PhaseLast ? 40 : 5;
                }
            } else {
                timeoutSeconds = 5;
            }
            state = StateReceive;
            break;
        case StateReceive:
            last = ReceiveFrame(targetId, timeoutSeconds);
            if (last == RxAck) {
                resends = 0;
                if (phase == PhaseLast) return ErrNone;
                state = StateBuild;
            } else if (last == RxError) {
                failure = ErrTarget;
                state = StateFailed;
            } else if (resends < 3) {
                ++resends;
                state = StateSend;  // the same frame again
            } else {
                failure = last == RxTimeout ? ErrTimeout : ErrRetry;
                state = StateFailed;
            }
            break;
        case StateFailed:
            if (program)
                ReportError(targetId, failure, StepUpdate, percent);
            else
                ReportError(targetId, failure, StepSendBackup, 0);
            return failure;
        default:
            ReportError(targetId, ErrOutOfSequence, program ? StepUpdate : StepSendBackup, 0);
            return ErrOutOfSequence;
        }
    }
}

DataFrameInfo CTargetProtocol::DataFrameHeader() const
{
    DataFrameInfo info;
    const uint8_t* f = receiveBuffer_;
    info.letter = f[1];
    info.targetId = f[2];
    info.phase = f[3];
    info.length = (uint32_t(f[4]) << 8) | f[5];
    info.address = (uint32_t(f[6]) << 24) | (uint32_t(f[7]) << 16) | (uint32_t(f[8]) << 8) | uint32_t(f[9]);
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
    ShowProgress(targetId, RunActivity::Verifying, variant_ == EngineSerial ? "Verifying..." : "Verifying ...", 1, 0);
    std::memset(buffer, 0, MaxImageSize);
    if (RequestUpload(targetId, AreaProgram, startAddress, endAddress) != ErrNone) return 0;
    return ReceiveUpload(true, targetId, startAddress, endAddress, buffer, count, nullptr, nullptr);
}

int CTargetProtocol::ReceiveUpload(bool program, uint8_t targetId, uint32_t startAddress, uint32_t endAddress,
                                   uint8_t* buffer, uint32_t* count, uint32_t* outStart, uint32_t* outEnd)
{
    enum State { StateReceive, StateStore, StateRenew, StateFailed };
    const FrameResult expected = program ? RxProgram : RxData;
    const char* verifyText = variant_ == EngineSerial ? "Verifying..." : "Verifying ...";
    const char* backupText = variant_ == EngineSerial ? "Backup of product parameter." : "Backup of product parameter...";
    int waits = 0;
    int percent = 0;
    FrameResult last = RxTimeout;
    int failure = ErrNone;

    State state = StateReceive;
    for (;;) {
        switch (state) {
        case StateReceive:
            last = ReceiveFrame(targetId, 5);
            if (last == expected)
                state = StateStore;
            else if (last == RxError) {
                failure = ErrTarget;
                state = StateFailed;
            } else
                state = StateRenew;
            break;
        case StateStore: {
            if (!StoreDataFrame(buffer, count)) {
                failure = ErrComm;
                state = StateFailed;
                break;
            }
            const DataFrameInfo info = DataFrameHeader();
            if (program) {
                percent = TransferPercent(info.lastAddress, startAddress, endAddress);
                ShowProgress(targetId, RunActivity::Verifying, verifyText, 1, percent);
            } else {
                ShowProgress(targetId, RunActivity::Backup, backupText, 0, 0);
                if (info.phase == PhaseOnly || info.phase == PhaseFirst) *outStart = info.address;
                if (info.phase == PhaseOnly || info.phase == PhaseLast) *outEnd = info.lastAddress;
            }
            SendAck(targetId);  // a lost 'A' shows as the next frame's time-out
            waits = 0;
            if (info.phase == PhaseOnly || info.phase == PhaseLast) return 1;
            state = StateReceive;
            break;
        }
        case StateRenew:
            if (waits < 3) {
                ++waits;
                // Over TCP the target resends only when asked.
                if (program && variant_ == EngineNetwork) SendNak(targetId);
                state = StateReceive;
            } else {
                failure = last == RxTimeout ? ErrTimeout : ErrRetry;
                state = StateFailed;
            }
            break;
        case StateFailed:
            if (program)
                ReportError(targetId, failure, StepVerify, percent);
            else
                ReportError(targetId, failure, StepReceiveBackup, 0);
            return 0;
        default:
            return 0;
        }
    }
}
