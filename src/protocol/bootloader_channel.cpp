// The network module's bootloader command line on TCP port 5001: short text
// commands, answered by prompts and words on lines of their own.
#include "protocol/target_protocol.h"

#include <cstring>

#include "protocol/answer_timeouts.h"
#include "protocol/exchange.h"
#include "report/error_codes.h"

namespace {
enum WaitResult { WaitMatched = 0, WaitReceiveFailed = 1, WaitTimedOut = 4, WaitTooLong = 5 };
}

int CTargetProtocol::WaitForText(const char* expected, uint32_t seconds)
{
    const size_t m = strnlen(expected, MaxFrameLength);
    if (m == 0 || m > MaxFrameLength - 1) return WaitTooLong;
    const uint64_t ticks = uint64_t(seconds) * 100u;
    const uint32_t budget = ticks > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(ticks);
    const CAnswerDeadline deadline(clock_, budget);
    receivedCount_ = 0;
    receiveBuffer_[0] = 0;

    for (;;) {
        // Every byte re-arms the quiet gap; the deadline ends a module that
        // keeps talking without ever giving the answer.
        if (!WaitForByte(budget, deadline)) return WaitTimedOut;
        uint8_t byte = 0;
        if (!ReadOneByte(&byte)) return WaitReceiveFailed;
        if (byte < 32 || byte == 127) {
            receivedCount_ = 0;
            receiveBuffer_[0] = 0;
            continue;
        }
        receiveBuffer_[receivedCount_++] = byte;
        receiveBuffer_[receivedCount_] = 0;
        ++textHeard_;
        if (receivedCount_ == m) {
            if (std::memcmp(receiveBuffer_, expected, m) == 0) {
                ++answersHeard_;
                return WaitMatched;
            }
            receivedCount_ = 0;
            receiveBuffer_[0] = 0;
        }
    }
}

// A command sent until its answer comes: at most four sends, each waiting
// for BootloaderAnswerTimeout of silence. 0, or the failure code (ErrComm,
// ErrTimeout, ErrRetry); reports nothing.
int CTargetProtocol::SendUntilAnswered(const char* command, const char* answer)
{
    return Exchange(
        ExchangePolicy{}, [&] { return SendText(command) != 0; },
        [&] {
            const int result = WaitForText(answer, BootloaderAnswerTimeout);
            if (result == WaitMatched) return AttemptAnswered;
            return result == WaitTimedOut ? AttemptSilent : AttemptBad;
        });
}

int CTargetProtocol::RunReboot(uint8_t targetId, bool toBootloader)
{
    enum State { StateStart = -1, StateWake = 0, StatePrompt = 1, StateCommand = 2, StateDone = 5, StateFailed = 6 };
    const char* statusText = toBootloader ? "Reboot(Bootloader Mode)..." : "Reboot(Application Mode)...";
    const char* prompt = toBootloader ? "#" : ">";
    const char* command = toBootloader ? "start bootloader\r\n" : "start image\r\n";
    int failure = ErrNone;

    int state = StateStart;
    for (;;) {
        switch (state) {
        case StateStart:
            ShowProgress(targetId, toBootloader ? RunActivity::RebootBootloader : RunActivity::RebootApplication,
                         statusText, 0, 0);
            state = StateWake;
            break;
        case StateWake:
            if (SendText("\r\n")) {
                state = StatePrompt;
            } else {
                failure = ErrComm;
                state = StateFailed;
            }
            break;
        case StatePrompt:
            // The prompt of the wanted mode: the module already runs it.
            state = WaitForText(prompt, PromptTimeout) == WaitMatched ? StateDone : StateCommand;
            break;
        case StateCommand:
            // The start command and its "ok", with up to three resends.
            failure = SendUntilAnswered(command, "ok");
            state = failure == ErrNone ? StateDone : StateFailed;
            break;
        case StateDone: return ErrNone;
        case StateFailed:
            if (toBootloader) ReportError(targetId, failure, StepSwitchTarget, 0);
            return failure;
        default:
            failure = ErrOutOfSequence;
            state = StateFailed;
            break;
        }
    }
}

int CTargetProtocol::RebootToApplication(uint8_t targetId) { return RunReboot(targetId, false); }

int CTargetProtocol::RebootToBootloader(uint8_t targetId) { return RunReboot(targetId, true); }

int CTargetProtocol::RunBootloaderCommand(uint8_t targetId, const char* command, const char* answer)
{
    const int failure = SendUntilAnswered(command, answer);
    if (failure != ErrNone) ReportError(targetId, failure, StepUpdate, 0);
    return failure;
}

int CTargetProtocol::UpdateBootloader(uint8_t targetId)
{
    return RunBootloaderCommand(targetId, "update bootloader\r\n", "start tftp client");
}

int CTargetProtocol::UpdateImage(uint8_t targetId)
{
    return RunBootloaderCommand(targetId, "update image\r\n", "start tftp client");
}

int CTargetProtocol::UpdateImageCne(uint8_t targetId)
{
    return RunBootloaderCommand(targetId, "update image cne\r\n", "start tftp client");
}

int CTargetProtocol::EraseImage(uint8_t targetId)
{
    ShowProgress(targetId, RunActivity::Erasing, "Erasing(Image)...", 0, 0);
    return RunBootloaderCommand(targetId, "erase image\r\n", "ok");
}

int CTargetProtocol::WaitUpdateOk(uint8_t targetId)
{
    const uint64_t heardBefore = textHeard_;
    const int waited = WaitForText("ok", UpdateOkTimeout);
    if (waited == WaitMatched) return 1;
    // A time-out is not told apart in the report; the line beside it says what happened.
    ReportError(targetId, ErrComm, StepUpdate, 0);
    if (!owner_ || owner_->StopRequested()) return 0;
    const std::string module = "the network module on " + LinkLabel();
    const uint64_t heard = textHeard_ - heardBefore;
    if (waited == WaitReceiveFailed)
        owner_->LinkOpenFailed(module + " ended the connection before its \"ok\" for the file it was sent");
    else if (heard > 0)
        owner_->LinkOpenFailed(module + " printed other text for " + std::to_string(UpdateOkTimeout) +
                               " s after the file it was sent, but no \"ok\"");
    else
        owner_->LinkOpenFailed("no \"ok\" from " + module + " within " + std::to_string(UpdateOkTimeout) +
                               " s after the file it was sent");
    return 0;
}
