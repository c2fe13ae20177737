// The TFTP session sending a small image to a module whose datagrams (from
// the module, another of its ports, another host, failed receives, silence)
// come from the input, on virtual time.
#include <deque>
#include <memory>
#include <vector>

#include "link/datagram_socket.h"
#include "report/error_codes.h"
#include "support/fuzz_check.h"
#include "support/quiet_protocol_owner.h"
#include "update/tftp_session.h"

namespace {

// Datagrams are handed out after each send until the script's next pause.
class CFeedSocket : public IDatagramSocket {
public:
    // The values match the low two bits of a script tag, so each tag maps to a source.
    enum Source { FromModule = 0, FromOtherPort = 1, FromOtherHost = 2, Failing = 3 };
    struct Datagram {
        Source source;
        std::vector<uint8_t> bytes;
        bool pause;   // nothing more until the next send
    };

    CFeedSocket(CVirtualClock& clock, std::deque<Datagram> script) : clock_(clock), script_(std::move(script)) {}

    int Open(const std::string&) override
    {
        transferIdFixed_ = false;
        return 1;
    }
    // Each send releases the script up to its next pause, as a module answers once it has been
    // sent something.
    int SendTo(const uint8_t*, uint32_t count) override
    {
        FUZZ_CHECK(count >= 2 && count <= MaxTftpPacket, "a datagram of %u bytes", count);
        ++sends;
        released_ = true;
        return 1;
    }
    uint32_t ReceiveFrom(uint8_t* buffer, uint32_t capacity) override
    {
        FUZZ_CHECK(IsReadable(), "a receive with nothing waiting");
        Datagram d = std::move(script_.front());
        script_.pop_front();
        // The pausing datagram itself is still delivered; those behind it wait for the next
        // SendTo.
        if (d.pause) released_ = false;
        lastFromTransfer_ = true;
        origin_ = d.source == Failing         ? DatagramOrigin::ReceiveFailed
                  : d.source == FromOtherHost ? DatagramOrigin::OtherAddress
                                              : DatagramOrigin::ModuleAddress;
        // Both cases return no bytes, so the caller has to ask LastOrigin to tell them apart.
        if (d.source == Failing || d.source == FromOtherHost) return 0;
        // The first module datagram after Open fixes the transfer ID, whichever port it came from.
        // If that is a FromOtherPort one, the inner assignment sets the flag and yields true, so
        // CheckTransferId accepts it; a later FromOtherPort finds the flag set and is refused.
        if (d.source == FromOtherPort) lastFromTransfer_ = !transferIdFixed_ ? (transferIdFixed_ = true) : false;
        else transferIdFixed_ = true;
        uint32_t n = uint32_t(d.bytes.size()) < capacity ? uint32_t(d.bytes.size()) : capacity;
        for (uint32_t i = 0; i < n; ++i) buffer[i] = d.bytes[i];
        return n;
    }
    DatagramOrigin LastOrigin() const override { return origin_; }
    int CheckTransferId() override { return lastFromTransfer_ ? 1 : 0; }
    int IsReadable() override { return released_ && !script_.empty() ? 1 : 0; }
    void WaitReadable(uint32_t ms) override
    {
        // Virtual time moves just when nothing can be read, so a paused or used-up script lets the
        // session's timeouts run out without real waiting.
        if (!IsReadable()) clock_.SleepMillis(ms);
    }
    // Neither counted in sends nor releasing the script, so the bounds checked at the end rest on
    // SendTo alone.
    int SendToSourceOfLast(const uint8_t*, uint32_t) override { return 1; }
    void Close() override {}

    int sends = 0;

private:
    CVirtualClock& clock_;
    std::deque<Datagram> script_;
    bool released_ = false;
    bool transferIdFixed_ = false;
    bool lastFromTransfer_ = true;
    DatagramOrigin origin_ = DatagramOrigin::ReceiveFailed;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzInput input(data, size);
    // Gives 0 to 2048 bytes, which takes in the empty image and exact multiples of 512.
    const uint32_t imageSize = input.Word() % 2049;
    std::deque<CFeedSocket::Datagram> script;
    while (input.Left() > 0 && script.size() < 256) {
        // Bits 0-1 are the source, bit 2 the pause and bits 3-7 the length, 0 to 31. Tag 0x25
        // means FromOtherPort, a pause after it, and 4 bytes.
        const uint8_t tag = input.Byte();
        size_t count = 0;
        const uint8_t* bytes = input.Take(tag >> 3, &count);
        script.push_back({CFeedSocket::Source(tag & 3), std::vector<uint8_t>(bytes, bytes + count), (tag & 4) != 0});
    }
    // Counted now, because the script is moved into the socket below.
    const size_t datagrams = script.size();

    CVirtualClock clock;
    auto owned = std::make_unique<CFeedSocket>(clock, std::move(script));
    // For looking at the counters only: the session owns the socket, so this pointer is good no
    // longer than the session.
    CFeedSocket* socket = owned.get();
    CTftpSession session(std::move(owned), clock);
    CQuietProtocolOwner owner;
    session.SetOwner(&owner);
    std::vector<uint8_t> image(imageSize, 0x5A);
    FUZZ_CHECK(session.Open("127.0.0.1") == 1, "open");
    const int sent = session.SendFile(9, 3, "NET_0123.bcd", image.data(), imageSize);
    session.Close();

    // Every datagram ends a wait or moves it on, and each send waits at most
    // its 3 s: the transfer is bounded by what came.
    const uint64_t blocks = imageSize / 512 + 1;
    // The request and each block may go out 4 times: 12 sends at most for 1000 bytes. At 3.1 s
    // each, the next check then allows 37.2 s.
    FUZZ_CHECK(socket->sends <= int(4 * (blocks + 1)), "%d sends for %llu blocks", socket->sends,
               static_cast<unsigned long long>(blocks));
    FUZZ_CHECK(clock.NowMicros() <= uint64_t(socket->sends) * 3100000u, "%llu us for %d sends",
               static_cast<unsigned long long>(clock.NowMicros()), socket->sends);
    if (sent) {
        FUZZ_CHECK(owner.reports == 0, "a transfer that succeeded reported a failure");
        // The request and each block need an answer of their own, so 1000 bytes cannot succeed on
        // fewer than 3 datagrams.
        FUZZ_CHECK(datagrams >= blocks + 1, "acknowledged with %zu datagrams", datagrams);
    } else {
        // Exactly one: a silent failure is as wrong as one reported twice.
        FUZZ_CHECK(owner.reports == 1, "%d reports for one failed transfer", owner.reports);
        FUZZ_CHECK(owner.lastError == ErrComm || owner.lastError == ErrTarget || owner.lastError == ErrRetry ||
                       owner.lastError == ErrTimeout,
                   "error code %d", owner.lastError);
    }
    return 0;
}
