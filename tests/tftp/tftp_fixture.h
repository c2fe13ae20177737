// A CTftpSession over the fake datagram socket on virtual time, with an owner
// that records what the session shows and reports.
#pragma once
#include <gtest/gtest.h>
#include "support/event_owners.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/datagram_socket.h"
#include "platform/clock.h"
#include "protocol/protocol_owner.h"
#include "support/fake_datagram_socket.h"
#include "update/tftp_session.h"

// One ShowProgress call, kept without a time. A test that needs times takes them from the socket's
// sent packets or from the clock.
struct ShownProgress {
    int targetId;
    std::string text;
    int showBar;
    int percent;
};

struct ErrorReport {
    int targetId;
    int errorCode;
    int step;
    int progress;
};

struct TransferSaid {
    int targetId;
    RunActivity activity;
    uint64_t done, total;
};

class CRecordingOwner : public CFieldProtocolOwner {
public:
    void ShowTransfer(uint8_t targetId, RunActivity activity, uint64_t done, uint64_t total) override
    {
        transfers.push_back({targetId, activity, done, total});
    }
    void ShowProgress(uint8_t targetId, const char* text, int showBar, int percent) override
    {
        // text must not be null here, since it goes into a std::string as it stands.
        shown.push_back({targetId, text, showBar, percent});
    }
    void ReportError(int targetId, int errorCode, int step, int progress) override
    {
        reports.push_back({targetId, errorCode, step, progress});
    }
    void PumpMessages() override {}
    void WhileWaiting() override { ++looks; }
    // An empty std::function throws when called, so stop is tested before it is asked.
    bool StopRequested() override { return stop && stop(); }
    void LinkOpenFailed(const std::string& reason) override { reasons.push_back(reason); }

    std::function<bool()> stop;  // none: never stopped
    int looks = 0;               // at the window, while waiting
    std::vector<ShownProgress> shown;
    std::vector<ErrorReport> reports;
    std::vector<TransferSaid> transfers;
    std::vector<std::string> reasons;  // beside each report
};

class TftpSessionTest : public ::testing::Test {
protected:
    TftpSessionTest()
    {
        auto owned = std::make_unique<CFakeDatagramSocket>(clock);
        // The raw pointer is taken before the move, which leaves owned empty. The tests script the
        // socket and read its packets through it, so it must not be used after session is gone.
        socket = owned.get();
        session = std::make_unique<CTftpSession>(std::move(owned), clock);
        session->SetOwner(&owner);
        // EXPECT and not ASSERT: a fatal assertion returns from the function, which a constructor
        // does not allow.
        EXPECT_EQ(1, session->Open("192.168.0.1"));
    }

    // A module that acknowledges every packet at once.
    void AnswerEverything()
    {
        // The write request counts as block 0 here, so it is acknowledged like a DATA block, 1 ms
        // after the send.
        socket->onSend = [](CFakeDatagramSocket& s, const fake_tftp::Sent& packet) {
            s.Deliver(fake_tftp::Ack(fake_tftp::DataBlock(packet.bytes)), 1);
        };
    }

    // The DATA packets sent, in order.
    std::vector<fake_tftp::Sent> DataSent() const
    {
        std::vector<fake_tftp::Sent> data;
        // Leaves out the write request and the ERROR packets sent to strangers, so that resends
        // can be counted by block.
        for (const auto& s : socket->sent)
            if (fake_tftp::IsData(s.bytes)) data.push_back(s);
        return data;
    }

    static std::vector<uint8_t> Pattern(uint32_t size)
    {
        std::vector<uint8_t> bytes(size);
        // i * 7 alone repeats every 256 bytes and would make all full blocks alike. i >> 9 adds
        // the block index: byte 0 gives 0, byte 512 gives 3584 + 1, which is 1 as a byte. A block
        // sent in place of its neighbour therefore shows.
        for (uint32_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + (i >> 9));
        return bytes;
    }

    // clock and owner stand before session so that they are destroyed after it, the session having
    // been given both.
    CVirtualClock clock;
    CRecordingOwner owner;
    CFakeDatagramSocket* socket = nullptr;
    std::unique_ptr<CTftpSession> session;
};
