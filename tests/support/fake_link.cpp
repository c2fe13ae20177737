/*
 * Plays the peer from one time-ordered queue of incoming items, each a byte or a close marker,
 * measured against the virtual clock. Script calls either put items into the queue at once or
 * store entries that Write turns into items when it runs, so an answer is timed from the write
 * that causes it. ReadByte, BytesWaiting and Purge act on the items already due, and of these
 * methods only WaitReadable moves the clock. OpenPort, Connect, Close, Write and Purge also log
 * what they returned.
 */
#include "support/fake_link.h"

#include <algorithm>

CFakeLink::CFakeLink(CVirtualClock& clock, FakeLinkVariant variant)
    : clock_(clock), variant_(variant), log_(std::make_shared<LinkEventLog>())
{
}

CFakeLink::~CFakeLink()
{
    // Inside a destructor this call reaches CFakeLink::Close itself. A link already closed still
    // logs one more Close, with result 0.
    if (variant_ == FakeSerial) Close();
}

void CFakeLink::Schedule(uint64_t at, int value)
{
    // Keep arrival order for equal times: insert after every item not later than at.
    auto pos = std::upper_bound(incoming_.begin(), incoming_.end(), at,
                                [](uint64_t t, const Item& item) { return t < item.at; });
    // With items at 1000, 1000 and 3000, a new one at 1000 goes in at index 2, so the bytes of one
    // ArriveAt call stay in sequence. The search relies on the queue being sorted, so items must
    // enter it only here.
    incoming_.insert(pos, Item{at, value});
}

void CFakeLink::Record(LinkEvent event)
{
    // The time is stamped here, so callers leave micros unset.
    event.micros = clock_.NowMicros();
    log_->push_back(std::move(event));
}

void CFakeLink::ArriveAt(uint64_t micros, const Bytes& bytes)
{
    for (uint8_t b : bytes) Schedule(micros, b);
}

void CFakeLink::ArriveIn(uint32_t ms, const Bytes& bytes)
{
    // Widening before the multiplication keeps delays above 4294967 ms from wrapping in 32 bits.
    ArriveAt(clock_.NowMicros() + uint64_t(ms) * 1000u, bytes);
}

void CFakeLink::ArriveAfterWrite(int n, const Bytes& bytes, uint32_t delayMs)
{
    // Only stored here. Write compares n with its running count, so an entry for a write that has
    // already happened never fires.
    afterWrites_.push_back(AfterWrite{n, bytes, delayMs, false});
}

void CFakeLink::ReplyTo(const Bytes& written, const Bytes& answer, uint32_t delayMs, int times)
{
    // The lambdas capture copies because the rule outlives the references passed in.
    ReplyWhen([written](const Bytes& w) { return w == written; },
              [answer](const Bytes&) { return answer; }, delayMs, times);
}

void CFakeLink::ReplyWhen(Matcher match, Answer answer, uint32_t delayMs, int times)
{
    rules_.push_back(Rule{std::move(match), std::move(answer), delayMs, times});
}

void CFakeLink::PeerCloseAt(uint64_t micros) { Schedule(micros, PeerClose); }

void CFakeLink::PeerCloseAfterWrite(int n, uint32_t delayMs)
{
    afterWrites_.push_back(AfterWrite{n, {}, delayMs, true});
}

void CFakeLink::FailWrite(int n) { failedWrites_.push_back(n); }

// A later call replaces the earlier limit, and 0 turns it off, since Write tests for a value above
// 0.
void CFakeLink::FailWritesFrom(int n) { failFrom_ = n; }

std::vector<LinkEvent> CFakeLink::Writes() const
{
    std::vector<LinkEvent> writes;
    for (const LinkEvent& e : *log_)
        if (e.kind == LinkEvent::Write) writes.push_back(e);
    return writes;
}

int CFakeLink::CountOf(LinkEvent::Kind kind) const
{
    return int(std::count_if(log_->begin(), log_->end(), [kind](const LinkEvent& e) { return e.kind == kind; }));
}

size_t CFakeLink::UnreadBytes() const
{
    return size_t(std::count_if(incoming_.begin(), incoming_.end(), [](const Item& i) { return i.value >= 0; }));
}

int CFakeLink::Open(const LinkAddress& address)
{
    if (address.kind == LinkTcp) return Connect(address.host, address.port);
    // A device path fails without logging an event and leaves open_ as it was.
    if (!address.device.empty()) return 0;
    return OpenPort(address.portIndex, address.baudIndex);
}

const LinkTraits& CFakeLink::Traits() const { return variant_ == FakeSerial ? SerialLinkTraits : TcpLinkTraits; }

int CFakeLink::OpenPort(uint8_t portIndex, uint8_t baudIndex)
{
    LinkEvent e;
    e.kind = LinkEvent::Open;
    e.portIndex = portIndex;
    e.baudIndex = baudIndex;
    e.result = openResult_;
    Record(e);
    open_ = openResult_ != 0;
    return openResult_;
}

int CFakeLink::Connect(const std::string& address, uint16_t port)
{
    LinkEvent e;
    e.kind = LinkEvent::Connect;
    e.address = address;
    e.tcpPort = port;
    e.result = connectResult_;
    Record(e);
    open_ = connectResult_ != 0;
    return connectResult_;
}

int CFakeLink::Close()
{
    LinkEvent e;
    e.kind = LinkEvent::Close;
    // Taken before open_ is cleared, so a second Close on a serial-like link returns 0.
    e.result = (variant_ == FakeSerial && open_) ? 1 : 0;
    Record(e);
    open_ = false;
    return e.result;
}

int CFakeLink::Write(const uint8_t* bytes, uint32_t count)
{
    // Counted before the fault check, which makes the first write number 1 and lets failed writes
    // use up a number.
    ++writeCount_;
    const int n = writeCount_;
    LinkEvent e;
    e.kind = LinkEvent::Write;
    e.bytes.assign(bytes, bytes + count);
    const bool fails = (failFrom_ > 0 && n >= failFrom_) ||
                       std::find(failedWrites_.begin(), failedWrites_.end(), n) != failedWrites_.end();
    e.result = fails ? 0 : 1;
    Record(e);

    const uint64_t now = clock_.NowMicros();
    // These entries fire even when the write fails, while the reply rules below need a write that
    // succeeded.
    for (const AfterWrite& a : afterWrites_) {
        if (a.n != n) continue;
        const uint64_t at = now + uint64_t(a.delayMs) * 1000u;
        if (a.close)
            Schedule(at, PeerClose);
        else
            ArriveAt(at, a.bytes);
    }
    if (!fails) {
        for (Rule& r : rules_) {
            if (r.timesLeft == 0 || !r.match(e.bytes)) continue;
            // A rule added with times 2 goes to 1, then 0, and is then skipped so that a later
            // rule can match. A negative count is never changed.
            if (r.timesLeft > 0) --r.timesLeft;
            ArriveAt(now + uint64_t(r.delayMs) * 1000u, r.answer(e.bytes));
            break;
        }
    }
    return e.result;
}

int CFakeLink::ReadByte(uint8_t* byte)
{
    if (incoming_.empty() || incoming_.front().at > clock_.NowMicros()) return 0;  // nothing waits: a read fails
    const Item item = incoming_.front();
    if (item.value == PeerClose) return 0;  // the close stays: every later read fails too
    incoming_.pop_front();
    *byte = uint8_t(item.value);
    return 1;
}

uint32_t CFakeLink::BytesWaiting()
{
    ++waitingQueries_;
    const uint64_t now = clock_.NowMicros();
    // Five due bytes still give 1 here, and so does a due peer close.
    if (variant_ == FakeTcp) return (!incoming_.empty() && incoming_.front().at <= now) ? 1 : 0;
    uint32_t count = 0;
    for (const Item& i : incoming_) {
        if (i.at > now) break;
        // Three due bytes before a close give 3. Once they are read the answer is 1, and the
        // ReadByte that follows fails.
        if (i.value == PeerClose) return count > 0 ? count : 1;  // a failing read waits behind the bytes
        ++count;
    }
    return count;
}

void CFakeLink::WaitReadable(uint32_t ms)
{
    const uint64_t now = clock_.NowMicros();
    const uint64_t until = now + uint64_t(ms) * 1000u;
    if (!incoming_.empty() && incoming_.front().at <= now) return;
    // At 5000 us with ms = 10 the limit is 15000: an item at 8000 stops the clock at 8000, one at
    // 20000 lets it run to 15000.
    if (!incoming_.empty() && incoming_.front().at < until)
        clock_.SetMicros(incoming_.front().at);
    else
        clock_.SetMicros(until);
}

int CFakeLink::Purge()
{
    LinkEvent e;
    e.kind = LinkEvent::Purge;
    e.result = variant_ == FakeSerial ? 1 : 0;
    Record(e);
    // Bytes already in the input queue go; bytes still to come and a peer close stay.
    const uint64_t now = clock_.NowMicros();
    std::deque<Item> kept;
    for (const Item& i : incoming_)
        if (i.at > now || i.value == PeerClose) kept.push_back(i);
    incoming_.swap(kept);
    return e.result;
}

Bytes WithSum(const Bytes& withoutSum)
{
    Bytes frame = withoutSum;
    uint32_t sum = 0;
    for (uint8_t b : withoutSum) sum += b;
    // The cast keeps the low 8 bits: F0 and 20 add up to 110 hex, so 10 is appended.
    frame.push_back(uint8_t(sum));
    return frame;
}

Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
