// The TFTP client's reply parser: finds an ACK or ERROR packet in the bytes
// received during one wait for a reply.
#pragma once
#include <cstdint>
#include <string>

// Results of one wait for a reply (AwaitReply), and of the parser's Feed.
enum TftpReply : int {
    ReplyAck = 1,            // ACK with the expected block number
    ReplyError = 2,          // ERROR packet
    ReplyTimeout = 3,        // about three seconds without a datagram, or the wait's overall limit
    ReplyReceiveFailed = 5,  // receiving failed
    ReplyOtherBlock = 6,     // ACK of a block not sent yet
    // Feed only: an ACK of a block already acknowledged (a duplicate, or one
    // that came late). Not an answer: resending on it would double every
    // later packet (RFC 1123 4.2.3.1), so the wait goes on.
    ReplyOldBlock = 8,
    ReplyStopped = 9,  // a stop was asked for during the wait
};

class CTftpReplyParser {
public:
    // Starts a new reply; the position carries over datagrams until the next Start.
    void Start(uint16_t expectedBlock);
    // One byte of a datagram: 0 while no packet is complete, else ReplyAck,
    // ReplyError, ReplyOldBlock or ReplyOtherBlock.
    int Feed(uint8_t byte);
    // The datagram has ended without a complete packet. A TFTP packet is one
    // datagram, so an ERROR whose code has arrived is complete here even when
    // its text lacks the closing zero byte: ReplyError. Otherwise 0 (the parse
    // goes on with the next datagram).
    int EndOfDatagram();

    const uint8_t* Reply() const { return reply_; }
    uint32_t Position() const { return position_; }
    // The last ERROR packet: its code and its text (without the closing zero,
    // at most what the buffer kept).
    uint16_t ErrorCode() const { return uint16_t(reply_[2] << 8 | reply_[3]); }
    std::string ErrorMessage() const;

private:
    enum Kind { KindNone, KindAck, KindError };

    uint16_t expectedBlock_ = 0;
    uint32_t position_ = 0;
    Kind kind_ = KindNone;
    uint32_t length_ = 0;  // of the last complete ERROR packet, without its zero
    uint8_t reply_[516] = {};
};
