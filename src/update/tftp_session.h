// CTftpSession: the TFTP client (write requests only, mode "octet") that sends
// the network module its images.
//
// Results, as the system fixes them: Open and SendFile 1 for success and 0
// for failure; its steps SendWriteRequest and SendData 0 or the ErrorCode they
// have reported; AwaitReply a reply result (tftp_reply_parser.h).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "link/datagram_socket.h"
#include "platform/clock.h"
#include "protocol/protocol_owner.h"
#include "update/tftp_reply_parser.h"

// "Updating(bootloader)...", "Updating(image + cne)...", "Updating(image)..." or "Updating...".
const char* TftpStatusText(uint8_t kind);
// Text of an ERROR packet's code; "Not defined Error." for codes outside 1-7.
const char* TftpErrorText(uint16_t code);

class CTftpSession {
public:
    explicit CTftpSession(IClock& clock);
    CTftpSession(std::unique_ptr<IDatagramSocket> socket, IClock& clock);
    virtual ~CTftpSession();

    CTftpSession(const CTftpSession&) = delete;
    CTftpSession& operator=(const CTftpSession&) = delete;

    void SetOwner(IProtocolOwner* owner) { owner_ = owner; }
    // Every datagram of the session to a wire trace (none: no trace).
    void SetLinkTrace(ILinkTrace* trace)
    {
        if (socket_) socket_->SetTrace(trace);
    }

    [[nodiscard]] int Open(const std::string& address);  // 1/0
    [[nodiscard]] int SendFile(uint8_t targetId, uint8_t kind, const std::string& fileName, const uint8_t* data,
                               uint32_t size);  // 1 when the whole file was acknowledged
    void Close();

    // The steps of SendFile.
    [[nodiscard]] int SendWriteRequest(uint8_t targetId, uint8_t kind, const std::string& fileName);  // 0 or ErrorCode
    [[nodiscard]] int SendData(uint8_t targetId, uint8_t kind, const uint8_t* data, uint32_t size);   // 0 or ErrorCode
    [[nodiscard]] int AwaitReply(uint16_t expectedBlock);                                             // reply result
    int SendErrorPacket(uint16_t code);                                                               // 1/0

private:
    // The packet's exchange: sends packetBuffer_ and waits for its reply, with up to 3 resends; with
    // showEachSend every send shows blockPercent and notes it in shownPercent.
    // 0 when answered as expected, else the ErrorCode.
    [[nodiscard]] int ExchangePacket(uint16_t expectedBlock, uint8_t targetId, uint8_t kind, bool showEachSend,
                                     int blockPercent, int& shownPercent);
    // Reports the failure of the packet of block (0: the write request), and
    // what the server did beside it.
    void Fail(uint8_t targetId, int code, int percent, uint16_t block);
    std::string FailureReason(int code, uint16_t block) const;
    // Takes the waiting datagram into the reply: 0 when it ends no wait (a
    // part of a reply, another host, another port, an old ACK), else the reply.
    [[nodiscard]] int TakeDatagram();
    [[nodiscard]] bool StopRequested() const;

    IClock& clock_;
    std::unique_ptr<IDatagramSocket> socket_;
    IProtocolOwner* owner_ = nullptr;
    uint8_t packetBuffer_[516] = {};
    uint32_t packetLength_ = 0;
    uint8_t errorBuffer_[516] = {};
    uint8_t receiveBuffer_[516] = {};
    CTftpReplyParser replyParser_;  // holds the reply buffer
    int lastReply_ = 0;             // how the last wait for a reply ended
    std::string address_;           // the module's, as opened
    std::string fileName_;          // of the transfer's write request
};
