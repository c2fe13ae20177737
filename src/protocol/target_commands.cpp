// The single-frame commands. Each one is an exchange: send the frame, wait
// for the answer, resend on a bad or missing answer, and report a failure
// once before returning it. A command says only what differs.
#include "protocol/target_protocol.h"

#include "protocol/answer_timeouts.h"
#include "protocol/exchange.h"
#include "protocol/frame_fields.h"
#include "report/error_codes.h"

// Turns each single-frame operation into one FrameCommand record and runs them all through
// RunFrameCommand, which hands the send, receive and pump steps to Exchange. The frame lies in the
// engine's one send buffer from the moment the record is filled, so a resend writes the same bytes
// again and nothing may build another frame in between. SwitchTarget, DeclareArea and
// RequestUpload pass the error code on, while ConnectTarget, ChangeBaudRate and RequestInfo turn
// it into 1 or 0. The info answer stays in the receive buffer, where ParseInfo decodes it.
struct CTargetProtocol::FrameCommand {
    uint8_t targetId = 0;
    uint32_t frameLength = 0;  // the frame already built in the send buffer
    bool purgeFirst = false;   // on links whose traits purge before a command
    FrameResult expected = RxAck;
    uint32_t timeoutSeconds = 0;
    bool pumpBeforeResend = false;
    int step = 0;
    bool infoAnswer = false;  // the answer is an 'I' frame of slotCount slots
    uint32_t slotCount = 0;
};

// The expected letter is tested first, then the target's error frame, then silence. Whatever is
// left, such as a NAK, a wrong checksum or a failed read, counts as a bad answer: RxNak while
// RxAck is expected gives AttemptBad.
AttemptResult AttemptOfFrame(FrameResult result, FrameResult expected)
{
    if (result == expected) return AttemptAnswered;
    if (result == RxError) return AttemptRefused;
    return result == RxTimeout ? AttemptSilent : AttemptBad;
}

int CTargetProtocol::RunFrameCommand(const FrameCommand& command)
{
    const bool purge = command.purgeFirst && traits_.purgesBeforeCommand;
    const int failure = Exchange(
        ExchangePolicy{},
        [&] {
            if (purge) PurgeLink();
            return WriteSendBuffer(command.frameLength) != 0;
        },
        [&] {
            const FrameResult result =
                command.infoAnswer ? ReceiveInfoFrame(command.targetId, command.slotCount, command.timeoutSeconds)
                                   : ReceiveFrame(command.targetId, command.timeoutSeconds);
            return FrameAttempt(result, command.expected);
        },
        [&] {
            if (command.pumpBeforeResend) PumpMessages();
        });
    if (failure != ErrNone) ReportError(command.targetId, failure, command.step, 0);
    return failure;
}

int CTargetProtocol::SwitchTarget(uint8_t targetId, uint8_t nextTargetId, uint8_t linkByte)
{
    ShowProgress(targetId, RunActivity::Switching, "Switching target...", 0, 0);
    const uint8_t fields[2] = {nextTargetId, linkByte};
    // The frame goes to targetId, and the next target travels only as a field. Two fields make a
    // frame of 6 bytes.
    return RunFrameCommand({.targetId = targetId,
                            .frameLength = BuildFrame('X', targetId, fields, 2),
                            .expected = RxAck,
                            .timeoutSeconds = SwitchAnswerTimeout,
                            .step = StepSwitchTarget});
}

int CTargetProtocol::ConnectTarget(uint8_t targetId, uint32_t timeoutSeconds)
{
    // The answer is a 'C' frame, not an ACK, and the caller chooses how long each attempt waits
    // for it.
    return RunFrameCommand({.targetId = targetId,
                            .frameLength = BuildFrame('C', targetId, nullptr, 0),
                            .purgeFirst = true,
                            .expected = RxConnect,
                            .timeoutSeconds = timeoutSeconds,
                            .pumpBeforeResend = true,
                            .step = StepConnect}) == ErrNone
               ? 1
               : 0;
}

int CTargetProtocol::ChangeBaudRate(uint8_t targetId, uint8_t baudIndex)
{
    // Without a line speed nothing is sent and nothing is reported, yet the result is the same 0
    // as a failure.
    if (!traits_.hasLineSpeed) return 0;
    const uint8_t fields[2] = {baudIndex, 0};
    if (RunFrameCommand({.targetId = targetId,
                         .frameLength = BuildFrame('U', targetId, fields, 2),
                         .purgeFirst = true,
                         .expected = RxAck,
                         .timeoutSeconds = BaudAnswerTimeout,
                         .step = StepSetBaudRate}) != ErrNone)
        return 0;
    // The target answered at the old speed and now settles at the new one.
    PauseSeconds(BaudSettleSeconds);
    // Success covers the target's side only; nothing here changes the link's own speed.
    return 1;
}

int CTargetProtocol::RequestInfo(uint8_t targetId, uint32_t startAddress, uint32_t endAddress, uint32_t slotCount)
{
    uint8_t fields[8];
    PutLong(fields, startAddress);
    PutLong(fields + 4, endAddress);
    // slotCount is not sent. It only tells the receive how long the answer will be, so it must fit
    // what the target returns.
    return RunFrameCommand({.targetId = targetId,
                            .frameLength = BuildFrame('I', targetId, fields, 8),
                            .purgeFirst = true,
                            .expected = RxInfo,
                            .timeoutSeconds = InfoAnswerTimeout,
                            .step = StepRequestInfo,
                            .infoAnswer = true,
                            .slotCount = slotCount}) == ErrNone
               ? 1
               : 0;
}

// Twelve fixed bytes plus six per slot, a 2-byte version and a 4-byte check: 2 slots give 24
// bytes, and 256 slots wrap to 12.
uint32_t InfoFrameLength(uint32_t slotCount) { return 6 * ((slotCount % 256) + 2); }

TargetInfo ParseInfoFrame(const uint8_t* f, uint32_t length, uint32_t slotCount)
{
    TargetInfo info;
    // The slot arrays hold 20 entries, so a larger count would write past them. The length test
    // alone would not stop 256, which wraps to a short frame.
    if (slotCount > 20 || length < InfoFrameLength(slotCount)) return info;
    const uint32_t k = slotCount;
    info.code = GetLong(f + 3);
    info.wordA = GetWord(f + 7);
    // wordB follows the versions, so its place moves with the count. With 2 slots the versions lie
    // at 9 and 11, wordB at 13, the checks at 15 and 19, and the checksum at 23.
    info.wordB = GetWord(f + 9 + 2 * k);
    for (uint32_t s = 0; s < k; ++s) {
        info.slotVersions[s] = GetWord(f + 9 + 2 * s);
        info.slotChecks[s] = GetLong(f + 11 + 2 * k + 4 * s);
    }
    return info;
}

TargetInfo CTargetProtocol::ParseInfo(uint32_t slotCount) const
{
    // The length passed is the buffer's capacity, not the bytes received. Call this only after a
    // RequestInfo that succeeded with the same slotCount, and before the next receive.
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
    // The wait comes from the link's traits, unlike the fixed waits of the other commands. Any
    // area kind but AreaProgram is reported under the backup step.
    return RunFrameCommand({.targetId = targetId,
                            .frameLength = BuildFrame('L', targetId, fields, 11),
                            .expected = RxAck,
                            .timeoutSeconds = traits_.declareAnswerSeconds,
                            .step = areaKind == AreaProgram ? StepUpdate : StepSendBackup});
}

int CTargetProtocol::RequestUpload(uint8_t targetId, uint8_t areaKind, uint32_t startAddress, uint32_t endAddress)
{
    uint8_t fields[9];
    fields[0] = areaKind;
    PutLong(fields + 1, startAddress);
    PutLong(fields + 5, endAddress);
    // The fields are those of DeclareArea without the version, which makes a frame of 13 bytes.
    return RunFrameCommand({.targetId = targetId,
                            .frameLength = BuildFrame('S', targetId, fields, 9),
                            .expected = RxAck,
                            .timeoutSeconds = UploadAnswerTimeout,
                            .step = areaKind == AreaProgram ? StepVerify : StepReceiveBackup});
}
