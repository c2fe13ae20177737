// The receive side of the frame layer: byte by byte, resynchronising on 0xAA,
// with a fresh quiet-gap wait before every byte and one overall deadline for
// the whole frame. Bytes come from the link in reads of what waits, never
// more than the frame still needs.
#include "protocol/target_protocol.h"

uint32_t CTargetProtocol::FrameSum(const uint8_t* bytes, int count)
{
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i) sum += bytes[i];
    return sum;
}

uint8_t CTargetProtocol::LastTargetError() const { return receiveBuffer_[1] == 'E' ? receiveBuffer_[3] : 0; }

int CTargetProtocol::SendAck(uint8_t targetId) { return WriteSendBuffer(BuildFrame('A', targetId, nullptr, 0)); }

int CTargetProtocol::SendNak(uint8_t targetId) { return WriteSendBuffer(BuildFrame('N', targetId, nullptr, 0)); }

FrameResult CTargetProtocol::ReceiveFrame(uint8_t targetId, uint32_t timeoutSeconds)
{
    return ReceiveWithTable(targetId, 0, timeoutSeconds, false);
}

FrameResult CTargetProtocol::ReceiveInfoFrame(uint8_t targetId, uint32_t slotCount, uint32_t timeoutSeconds)
{
    return ReceiveWithTable(targetId, slotCount, timeoutSeconds, true);
}

FrameResult CTargetProtocol::ReceiveWithTable(uint8_t targetId, uint32_t slotCount, uint32_t timeoutSeconds,
                                              bool infoTable)
{
    const uint32_t limit = IsSmallBlockTarget(targetId) ? SmallFrameLength : MaxFrameLength;
    const uint32_t budget = PollBudget(timeoutSeconds);
    const CAnswerDeadline deadline(clock_, budget);
    FrameResult result = RxReadFailed;
    uint32_t i = 0;
    uint32_t expected = 0;
    receivedCount_ = 0;
    // Only on a line known to echo: the product answers a 'C' with the very
    // bytes it was sent, so elsewhere those bytes are the answer.
    if (!lineEchoes_)
        echoDue_ = false;
    else if (!SkipEcho(budget, deadline))
        return RxTimeout;

    for (;;) {
        // What this receive takes in any case, so that a read never takes a
        // byte past the frame's end: every frame has at least four bytes (and
        // noise before it is taken too), a data frame at least eleven until
        // its length field has come.
        const bool dataFrame = i >= 2 && (receiveBuffer_[1] == 'D' || receiveBuffer_[1] == 'P') && !infoTable;
        uint32_t frameEnd = i < 2 ? 4 : (dataFrame && i < 6 ? 11 : expected);
        if (frameEnd > limit) frameEnd = limit;
        if (!WaitForByte(budget, deadline, frameEnd - i)) return RxTimeout;
        uint8_t byte = 0;
        if (!ReadOneByte(&byte)) return RxReadFailed;
        receiveBuffer_[i++] = byte;
        receivedCount_ = i;

        bool complete = false;
        if (i == 1) {
            if (byte != 0xAA) i = 0;  // noise before a frame
        } else if (i == 2) {
            if (!infoTable) {
                switch (byte) {
                case 'A':
                    result = RxAck;
                    expected = 4;
                    break;
                case 'N':
                    result = RxNak;
                    expected = 4;
                    break;
                case 'C':
                    result = RxConnect;
                    expected = 4;
                    break;
                case 'E':
                    result = RxError;
                    expected = 5;
                    break;
                case 'D':
                    result = RxData;
                    expected = limit;
                    break;
                case 'P':
                    result = RxProgram;
                    expected = MaxFrameLength;
                    break;
                default:
                    result = RxBadFrame;
                    expected = 4;
                    break;
                }
            } else {
                switch (byte) {
                case 'C':
                    result = RxConnect;
                    expected = 4;
                    break;
                case 'E':
                    result = RxError;
                    expected = 5;
                    break;
                case 'I':
                    result = RxInfo;
                    expected = InfoFrameLength(slotCount);
                    break;
                case 'N':
                    result = RxNak;
                    expected = 4;
                    break;
                default:
                    result = RxBadFrame;
                    expected = 4;
                    break;
                }
            }
        } else if (i == 3) {
            if (byte != targetId) result = RxBadFrame;  // still read to its end
        } else if (i < expected) {
            if (i == 6 && (receiveBuffer_[1] == 'D' || receiveBuffer_[1] == 'P'))
                expected = 256u * receiveBuffer_[4] + receiveBuffer_[5] + 11;
        } else {
            complete = true;
            if (uint8_t(FrameSum(receiveBuffer_, int(i - 1))) != receiveBuffer_[expected - 1]) result = RxChecksum;
        }
        // A frame longer than the limit ends here, untested; its rest stays in the link.
        if (complete || i >= limit) {
            receiveBuffer_[i] = 0;
            if (complete && result != RxChecksum && result != RxBadFrame) ++answersHeard_;
            return result;
        }
        // Nothing is decided inside a data frame's data until its last byte:
        // the bytes the last read brought are stored at once, as the quiet
        // gap before each of them would end at once.
        if (i >= 6 && !infoTable && (receiveBuffer_[1] == 'D' || receiveBuffer_[1] == 'P')) {
            const uint32_t last = (expected < limit ? expected : limit) - 1;
            if (i < last) {
                i += TakeBuffered(receiveBuffer_ + i, last - i);
                receivedCount_ = i;
            }
        }
    }
}
