#include "update/tftp_reply_parser.h"

void CTftpReplyParser::Start(uint16_t expectedBlock)
{
    expectedBlock_ = expectedBlock;
    position_ = 0;
    kind_ = KindNone;
}

int CTftpReplyParser::Feed(uint8_t byte)
{
    // Only the first bytes are kept.
    if (position_ < sizeof reply_) reply_[position_] = byte;

    switch (position_) {
    case 0:
        if (byte == 0x00) position_ = 1;
        return 0;
    case 1:
        if (byte == 0x04) {
            kind_ = KindAck;
            position_ = 2;
        } else if (byte == 0x05) {
            kind_ = KindError;
            position_ = 2;
        } else {
            kind_ = KindNone;
            position_ = 0;
        }
        return 0;
    case 2: position_ = 3; return 0;
    case 3:
        if (kind_ == KindAck) {
            uint16_t block = uint16_t((reply_[2] << 8) | reply_[3]);
            position_ = 0;
            if (block == expectedBlock_) return ReplyAck;
            return block < expectedBlock_ ? ReplyOldBlock : ReplyOtherBlock;
        }
        position_ = 4;
        return 0;
    default:  // ERROR text
        if (byte == 0x00) {
            length_ = position_;
            position_ = 0;
            return ReplyError;
        }
        ++position_;
        return 0;
    }
}

int CTftpReplyParser::EndOfDatagram()
{
    if (kind_ == KindError && position_ >= 4) {
        length_ = position_;
        position_ = 0;
        return ReplyError;
    }
    return 0;
}

std::string CTftpReplyParser::ErrorMessage() const
{
    const uint32_t end = length_ < sizeof reply_ ? length_ : uint32_t(sizeof reply_);
    return end > 4 ? std::string(reinterpret_cast<const char*>(reply_) + 4, end - 4) : std::string();
}
