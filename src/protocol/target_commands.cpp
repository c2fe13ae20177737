// The single-frame commands. Each one runs the same machine: send, wait for
// the answer, resend on a bad or missing answer (three times at most), and
// report a failure once before returning it.
#include "protocol/target_protocol.h"

#include "report/error_codes.h"

struct CTargetProtocol::FrameCommand {
    uint8_t targetId;
    uint32_t frameLength;  // the frame already built in the send buffer
    bool purgeFirst;       // serial engine only
    FrameResult expected;
    uint32_t timeoutSeconds;
    bool pumpBeforeResend;
    int step;
    bool infoAnswer;
    uint32_t slotCount;
};

namespace {
void PutWord(uint8_t* at, uint16_t value)
{
    at[0] = uint8_t(value >> 8);
    at[1] = uint8_t(value);
}

void PutLong(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

uint16_t GetWord(const uint8_t* at) { return uint16_t((at[0] << 8) | at[1]); }

uint32_t GetLong(const uint8_t* at)
{
    return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | uint32_t(at[3]);
}
}  // namespace

int CTargetProtocol::RunFrameCommand(const FrameCommand& command)
{
    enum State { StateSend, StateReceive, StateResend, StateSucceeded, StateFailed };
    State state = StateSend;
    int resends = 0;
    FrameResult last = RxTimeout;
    int failure = ErrNone;

    for (;;) {
        switch (state) {
        case StateSend:
            if (command.purgeFirst && variant_ == EngineSerial) PurgeLink();
            if (!WriteSendBuffer(command.frameLength)) {
                failure = ErrComm;
                state = StateFailed;
            } else {
                state = StateReceive;
            }
            break;
        case StateReceive:
            last = command.infoAnswer ? ReceiveInfoFrame(command.targetId, command.slotCount, command.timeoutSeconds)
                                      : ReceiveFrame(command.targetId, command.timeoutSeconds);
            if (last == command.expected) {
                state = StateSucceeded;
            } else if (last == RxError) {
                failure = ErrTarget;
                state = StateFailed;
            } else {
                state = StateResend;
            }
            break;
        case StateResend:
            if (resends < 3) {
                ++resends;
                if (command.pumpBeforeResend) PumpMessages();
                state = StateSend;
            } else {
                failure = last == RxTimeout ? ErrTimeout : ErrRetry;
                state = StateFailed;
            }
            break;
        case StateSucceeded:
            return ErrNone;
        case StateFailed:
            ReportError(command.targetId, failure, command.step, 0);
            return failure;
        default:
            ReportError(command.targetId, ErrOutOfSequence, command.step, 0);
            return ErrOutOfSequence;
        }
    }
}

int CTargetProtocol::SwitchTarget(uint8_t targetId, uint8_t nextTargetId, uint8_t linkByte)
{
    ShowProgress(targetId, "Switching target...", 0, 0);
    const uint8_t fields[2] = {nextTargetId, linkByte};
    const FrameCommand command{targetId, BuildFrame('X', targetId, fields, 2), false, RxAck, 5, false,
                               StepSwitchTarget, false, 0};
    return RunFrameCommand(command);
}

int CTargetProtocol::ConnectTarget(uint8_t targetId, uint32_t timeoutSeconds)
{
    const FrameCommand command{targetId, BuildFrame('C', targetId, nullptr, 0), true, RxConnect, timeoutSeconds,
                               true, StepConnect, false, 0};
    return RunFrameCommand(command) == ErrNone ? 1 : 0;
}

int CTargetProtocol::ChangeBaudRate(uint8_t targetId, uint8_t baudIndex)
{
    if (variant_ != EngineSerial) return 0;  // a TCP link has no line speed
    const uint8_t fields[2] = {baudIndex, 0};
    const FrameCommand command{targetId, BuildFrame('U', targetId, fields, 2), true, RxAck, 5, false,
                               StepSetBaudRate, false, 0};
    if (RunFrameCommand(command) != ErrNone) return 0;
    // The target answered at the old speed and now settles at the new one.
    PauseSeconds(3);
    return 1;
}

int CTargetProtocol::RequestInfo(uint8_t targetId, uint32_t startAddress, uint32_t endAddress, uint32_t slotCount)
{
    uint8_t fields[8];
    PutLong(fields, startAddress);
    PutLong(fields + 4, endAddress);
    const FrameCommand command{targetId, BuildFrame('I', targetId, fields, 8), true, RxInfo, 10, false,
                               StepRequestInfo, true, slotCount};
    return RunFrameCommand(command) == ErrNone ? 1 : 0;
}

uint32_t InfoFrameLength(uint32_t slotCount) { return 6 * ((slotCount % 256) + 2); }

TargetInfo ParseInfoFrame(const uint8_t* f, uint32_t length, uint32_t slotCount)
{
    TargetInfo info;
    if (slotCount > 20 || length < InfoFrameLength(slotCount)) return info;
    const uint32_t k = slotCount;
    info.code = GetLong(f + 3);
    info.wordA = GetWord(f + 7);
    info.wordB = GetWord(f + 9 + 2 * k);
    for (uint32_t s = 0; s < k; ++s) {
        info.slotVersions[s] = GetWord(f + 9 + 2 * s);
        info.slotChecks[s] = GetLong(f + 11 + 2 * k + 4 * s);
    }
    return info;
}

TargetInfo CTargetProtocol::ParseInfo(uint32_t slotCount) const
{
    return ParseInfoFrame(receiveBuffer_, MaxFrameLength, slotCount);
}

int CTargetProtocol::DeclareArea(uint8_t targetId, uint8_t areaKind, uint16_t version, uint32_t startAddress,
                                 uint32_t endAddress)
{
    uint8_t fields[11];
    fields[0] = areaKind;
    PutWord(fields + 1, version);
    PutLong(fields + 3, startAddress);
    PutLong(fields + 7, endAddress);
    const FrameCommand command{targetId,
                               BuildFrame('L', targetId, fields, 11),
                               false,
                               RxAck,
                               variant_ == EngineSerial ? 10u : 5u,
                               false,
                               areaKind == AreaProgram ? StepUpdate : StepSendBackup,
                               false,
                               0};
    return RunFrameCommand(command);
}

int CTargetProtocol::RequestUpload(uint8_t targetId, uint8_t areaKind, uint32_t startAddress, uint32_t endAddress)
{
    uint8_t fields[9];
    fields[0] = areaKind;
    PutLong(fields + 1, startAddress);
    PutLong(fields + 5, endAddress);
    const FrameCommand command{targetId,
                               BuildFrame('S', targetId, fields, 9),
                               false,
                               RxAck,
                               5,
                               false,
                               areaKind == AreaProgram ? StepVerify : StepReceiveBackup,
                               false,
                               0};
    return RunFrameCommand(command);
}
