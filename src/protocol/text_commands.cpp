// The plain-text commands of the service link: the three reboots and the
// version inquiry, each answered by one line ended with a carriage return.
#include "protocol/target_protocol.h"

#include <cstring>

#include "package/hex_digits.h"
#include "protocol/answer_timeouts.h"
#include "protocol/exchange.h"
#include "report/error_codes.h"

int CTargetProtocol::SendText(const char* text)
{
    const size_t length = std::strlen(text);
    if (length > MaxFrameLength) return 0;
    std::memmove(sendBuffer_, text, length);
    return WriteSendBuffer(uint32_t(length));
}

int CTargetProtocol::WaitForLine(const char* expectedStart, uint32_t timeoutSeconds)
{
    const size_t m = strnlen(expectedStart, MaxFrameLength);
    if (m == 0 || m > MaxFrameLength - 1) return TextOverflow;
    const uint32_t budget = PollBudget(timeoutSeconds);
    const CAnswerDeadline deadline(clock_, budget);
    uint32_t i = 0;
    receivedCount_ = 0;
    // No answer line is the command itself: on a line that gives back what
    // it is sent, "VI?\r" would otherwise be its own "VI" answer.
    if (!SkipEcho(budget, deadline)) return ErrTimeout;

    for (;;) {
        if (!WaitForByte(budget, deadline)) return ErrTimeout;
        uint8_t byte = 0;
        if (!ReadOneByte(&byte)) return ErrComm;
        if (i < m) {
            // A byte that breaks the match is dropped, not tried as a new start.
            if (byte == uint8_t(expectedStart[i]))
                receiveBuffer_[i++] = byte;
            else
                i = 0;
        } else {
            receiveBuffer_[i++] = byte;
            if (byte == 0x0D) {
                receivedCount_ = i;
                receiveBuffer_[i] = 0;
                ++answersHeard_;
                return 0;
            }
        }
        receivedCount_ = i;
        if (i >= MaxFrameLength) return TextOverflow;
    }
}

int CTargetProtocol::RunTextCommand(const char* text, const char* expected, bool pumpBeforeResend, bool versionAnswer)
{
    bool unreadableLine = false;  // the last wait brought a version line that does not parse
    const int result = Exchange(
        ExchangePolicy{}, [&] { return SendText(text) != 0; },
        [&] {
            unreadableLine = false;
            const int waited = WaitForLine(expected, TextAnswerTimeout);
            if (waited == 0 && versionAnswer) {
                VersionTable scratch;
                const uint32_t received = receivedCount_ < MaxFrameLength ? receivedCount_ : MaxFrameLength;
                unreadableLine = !ParseVersionAnswerLine(receiveBuffer_, received, scratch);
            }
            if (waited == 0 && !unreadableLine) return AttemptAnswered;
            // A line that lost a byte is asked for again, once the rest of it has passed.
            if (waited == TextOverflow || unreadableLine) DrainBrokenAnswer();
            return waited == ErrTimeout ? AttemptSilent : AttemptBad;
        },
        [&] {
            if (pumpBeforeResend) PumpMessages();
        });
    // Still unreadable after the resends: the product did answer, and the
    // parse of that line is where its fault is told.
    if (result == ErrRetry && unreadableLine) return 0;
    return result;
}

int CTargetProtocol::SendRebootUpdate() { return RunTextCommand("RBUPDATE\r", "RBSTART", false, false); }

int CTargetProtocol::SendVersionInquiry()
{
    const int result = RunTextCommand("VI?\r", "VI", true, true);
    if (result == ErrComm) ReportError(0, ErrComm, StepSwitchTarget, 0);
    return result;
}

int CTargetProtocol::SendRebootNormal() { return RunTextCommand("RBNORM\r", "RBSTART", false, false); }

int CTargetProtocol::SendRebootInit() { return RunTextCommand("RBINIT\r", "RBSTART", false, false); }

int CTargetProtocol::RebootToUpdateMode() { return SendRebootUpdate() == 0 ? 1 : 0; }

int CTargetProtocol::InquireVersions() { return SendVersionInquiry() == 0 ? 1 : 0; }

namespace {
void SetText(char* field, const char* text, size_t length)
{
    std::memcpy(field, text, length);
    field[length] = 0;
}
}  // namespace

int ParseVersionAnswerLine(const uint8_t* line, uint32_t count, VersionTable& table)
{
    table = VersionTable{};
    if (count < 3 || line[0] != 'V' || line[1] != 'I') return 0;
    uint32_t end = 0;
    for (uint32_t p = 2; p < count; ++p) {
        if (line[p] == 0x0D) {
            end = p;
            break;
        }
    }
    if (end == 0) return 0;

    char token[48];
    uint32_t tokenLength = 0;
    uint32_t c = 0;
    unsigned id = 0;
    for (uint32_t p = 2; p < end; ++p) {
        const char ch = char(line[p]);
        ++c;
        token[tokenLength++] = ch;  // a record never holds more than 45 characters
        if (c == 3) {
            if (ch != ':') return 0;
            // The ID is the leading hex digits of its two characters; none gives 0.
            id = LeadingHexValue(token, 2) & 0xFF;
            if (id < 1 || id > 20) return 0;
            tokenLength = 0;
        } else if (c == 8 && ch == ';') {
            SetText(table.primary[id - 1], token, 4);
            table.secondary[id - 1][0] = 0;
            c = 0;
            tokenLength = 0;
        } else if (c == 24) {
            if (ch != ',') return 0;
            SetText(table.primary[id - 1], token, 20);
            tokenLength = 0;
        } else if (c == 45) {
            if (ch != ';') return 0;
            SetText(table.secondary[id - 1], token, 20);
            c = 0;
            tokenLength = 0;
        }
    }
    return 1;
}

int CTargetProtocol::ParseVersionAnswer()
{
    // Only the line received last counts, never older bytes behind it.
    const uint32_t received = receivedCount_ < MaxFrameLength ? receivedCount_ : MaxFrameLength;
    return ParseVersionAnswerLine(receiveBuffer_, received, versions_);
}
