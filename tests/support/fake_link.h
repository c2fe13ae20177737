// CFakeLink: a scripted ITargetLink on a CVirtualClock, for unit tests of
// everything that talks through a protocol engine.
//
// Incoming bytes are scheduled at virtual times; they become readable once the
// clock has reached their time. WaitReadable(ms) moves the clock on by at most
// ms, stopping early at the next scheduled byte (or peer close), so an engine's
// 10 ms polls cost no real time and a time-out of S seconds is S virtual seconds.
//
// Ways to script the peer:
//   ArriveAt(us, bytes)              bytes readable from virtual time us
//   ArriveIn(ms, bytes)              the same, ms after the current time
//   ArriveAfterWrite(n, bytes, ms)   ms after the n-th write (1-based, failed
//                                    writes count too)
//   ReplyTo(written, answer, ms, times)
//   ReplyWhen(match, answer, ms, times)
//                                    a reply rule: when a write matches, the
//                                    answer is scheduled ms later; times < 0 =
//                                    every match, else that many matches. The
//                                    first rule (in order of adding) with uses
//                                    left that matches wins.
//   PeerCloseAt(us) / PeerCloseAfterWrite(n, ms)
//                                    the peer ends the stream: once the bytes
//                                    scheduled before it are read, the link
//                                    reports readable (TCP-like) or one waiting
//                                    byte (serial-like) and ReadByte fails.
// Faults: FailWrite(n) makes the n-th write fail, FailWritesFrom(n) every write
// from the n-th on; SetOpenResult / SetConnectResult set what Open / Connect
// return (default 1).
//
// Records: Events() lists every Open, Connect, Close, Purge and Write with its
// virtual time and arguments; Writes() only the writes. The log is shared, so
// EventLog() can be kept to look at what the engine did while it was destroyed.
//
// Variants (and their LinkTraits): FakeSerial answers BytesWaiting with the number of readable bytes,
// Close with 1 when open, Purge with 1 and discards the bytes already arrived;
// FakeTcp answers BytesWaiting with 1 when readable, Close and Purge with 0
// (Purge still discards, so a test sees an engine that wrongly purges).
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/target_link.h"
#include "platform/clock.h"

using Bytes = std::vector<uint8_t>;

enum FakeLinkVariant { FakeSerial = 0, FakeTcp = 1 };

struct LinkEvent {
    enum Kind { Open, Connect, Close, Purge, Write };
    Kind kind = Write;
    uint64_t micros = 0;       // virtual time of the call
    uint8_t portIndex = 0;     // Open
    uint8_t baudIndex = 0;     // Open
    std::string address;       // Connect
    uint16_t tcpPort = 0;      // Connect
    Bytes bytes;               // Write
    int result = 0;            // what the call returned
};

using LinkEventLog = std::vector<LinkEvent>;

class CFakeLink : public ITargetLink {
public:
    using Matcher = std::function<bool(const Bytes& written)>;
    using Answer = std::function<Bytes(const Bytes& written)>;

    explicit CFakeLink(CVirtualClock& clock, FakeLinkVariant variant = FakeSerial);
    // A serial-like fake closes itself as it goes, as CSerialLink does (and
    // records it); a TCP-like one goes silently.
    ~CFakeLink() override;

    // ---- script ----
    void ArriveAt(uint64_t micros, const Bytes& bytes);
    void ArriveIn(uint32_t ms, const Bytes& bytes);
    void ArriveAfterWrite(int n, const Bytes& bytes, uint32_t delayMs = 0);
    void ReplyTo(const Bytes& written, const Bytes& answer, uint32_t delayMs = 0, int times = -1);
    void ReplyWhen(Matcher match, Answer answer, uint32_t delayMs = 0, int times = -1);
    void PeerCloseAt(uint64_t micros);
    void PeerCloseAfterWrite(int n, uint32_t delayMs = 0);
    void FailWrite(int n);
    void FailWritesFrom(int n);
    void SetOpenResult(int result) { openResult_ = result; }
    void SetConnectResult(int result) { connectResult_ = result; }
    // What Label says (default: nothing).
    void SetLabel(const std::string& label) { label_ = label; }

    // ---- records ----
    const LinkEventLog& Events() const { return *log_; }
    std::shared_ptr<LinkEventLog> EventLog() const { return log_; }
    std::vector<LinkEvent> Writes() const;
    int CountOf(LinkEvent::Kind kind) const;
    // Bytes scheduled (arrived or not) that nobody has read yet.
    size_t UnreadBytes() const;
    bool IsOpen() const { return open_; }
    // How often BytesWaiting was asked (serial engines ask once per burst).
    int WaitingQueries() const { return waitingQueries_; }

    // ---- ITargetLink ----
    // A COM port address records an Open, a TCP address a Connect (whatever
    // the variant); a device path does not open.
    int Open(const LinkAddress& address) override;
    const LinkTraits& Traits() const override;
    int Close() override;
    int Write(const uint8_t* bytes, uint32_t count) override;
    int ReadByte(uint8_t* byte) override;
    uint32_t BytesWaiting() override;
    void WaitReadable(uint32_t ms) override;
    int Purge() override;
    std::string Label() const override { return label_; }

private:
    static constexpr int PeerClose = -1;
    struct Item {
        uint64_t at;
        int value;  // a byte 0..255 or PeerClose
    };
    struct Rule {
        Matcher match;
        Answer answer;
        uint32_t delayMs;
        int timesLeft;  // < 0: unlimited
    };
    struct AfterWrite {
        int n;
        Bytes bytes;
        uint32_t delayMs;
        bool close;
    };

    int OpenPort(uint8_t portIndex, uint8_t baudIndex);
    int Connect(const std::string& address, uint16_t port);
    void Schedule(uint64_t at, int value);
    void Record(LinkEvent event);

    CVirtualClock& clock_;
    FakeLinkVariant variant_;
    std::shared_ptr<LinkEventLog> log_;
    std::deque<Item> incoming_;  // ordered by time, then by scheduling order
    std::vector<Rule> rules_;
    std::vector<AfterWrite> afterWrites_;
    std::vector<int> failedWrites_;
    int failFrom_ = 0;
    int writeCount_ = 0;
    int waitingQueries_ = 0;
    int openResult_ = 1;
    int connectResult_ = 1;
    bool open_ = false;
    std::string label_;
};

// A frame with its checksum byte appended (the low 8 bits of the sum of all bytes).
Bytes WithSum(const Bytes& withoutSum);
// Bytes of a text, without its terminating NUL.
Bytes TextBytes(const std::string& text);
