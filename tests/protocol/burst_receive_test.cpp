// Receiving over a link that hands out what waits in one read (as the real
// serial and TCP links do) must behave exactly as over a link read byte by
// byte: the same results, at the same virtual times, with the same bytes
// left in the link afterwards -- nothing past a frame's end is taken.
#include <gtest/gtest.h>

#include <functional>

#include "support/engine_rig.h"

namespace {

// The serial fake, read in bursts: each read takes all that has arrived, up
// to what the engine asks for.
class CBurstFakeLink : public CFakeLink {
public:
    using CFakeLink::CFakeLink;
    // This answer is what sets the engine's burst path against its byte path; the rest of the
    // fake's behaviour is inherited unchanged.
    bool ReadsBursts() const override { return true; }
    int ReadWaiting(uint8_t* bytes, uint32_t capacity) override
    {
        const int n = CFakeLink::ReadWaiting(bytes, capacity);
        // Reads that return nothing are not counted, so polling an empty link does not spoil the
        // limit on reads checked further down.
        if (n > 0) ++reads;
        return n;
    }
    int reads = 0;
};

// Holds one engine on either kind of fake link, both on the same virtual clock. The engine owns
// the link; the raw pointers here are borrowed, and burstLink stays null in a bytewise rig.
struct Rig {
    explicit Rig(bool burst)
    {
        std::unique_ptr<CFakeLink> fake;
        if (burst) {
            auto b = std::make_unique<CBurstFakeLink>(clock, FakeSerial);
            // Taken before the move, which leaves b empty. The same holds for link below, which
            // must be set before the engine takes over the fake.
            burstLink = b.get();
            fake = std::move(b);
        } else {
            fake = std::make_unique<CFakeLink>(clock, FakeSerial);
        }
        link = fake.get();
        engine = std::make_unique<CTargetProtocol>(std::move(fake), clock);
    }
    // Declared before the engine so that it is destroyed after it, as the engine and its link are
    // built on this clock.
    CVirtualClock clock;
    CFakeLink* link = nullptr;
    CBurstFakeLink* burstLink = nullptr;
    std::unique_ptr<CTargetProtocol> engine;
};

// Builds a 10 byte header, dataBytes of filler and the closing sum. The length goes in high byte
// first, so 0x400 becomes 04 00, and with 1024 data bytes the whole frame has 1035 bytes. The
// field and the real amount are separate arguments, so the caller must keep them in step.
Bytes DataFrame(uint8_t letter, uint8_t target, uint32_t lengthField, uint32_t dataBytes)
{
    Bytes f = {0xAA, letter, target, 3, uint8_t(lengthField >> 8), uint8_t(lengthField), 0, 0, 0, 0};
    f.insert(f.end(), dataBytes, 0x5A);
    return WithSum(f);
}

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What one receive call leaves behind. The bytes are copied out because the engine's buffer is
// used again by the next call.
struct Outcome {
    int result;
    uint64_t micros;
    size_t unread;
    std::string bytes;
    bool operator==(const Outcome& o) const
    {
        return result == o.result && micros == o.micros && unread == o.unread && bytes == o.bytes;
    }
};

struct BurstCase {
    const char* name;
    std::function<void(CFakeLink&)> script;
    std::function<int(CTargetProtocol&)> receive;
    int receives;  // how often receive is called in a row
};

// gtest finds this by argument lookup and prints the case name in place of a raw dump of the
// object.
void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.name; }

std::vector<Outcome> Receive(const BurstCase& c, bool burst)
{
    Rig rig(burst);
    c.script(*rig.link);
    std::vector<Outcome> outcomes;
    // The calls share one rig, so bytes that one call leaves in the link are what the next one
    // starts with. A byte too many taken by the first shows up in the second.
    for (int k = 0; k < c.receives; ++k) {
        const int result = c.receive(*rig.engine);
        outcomes.push_back({result, rig.clock.NowMicros(), rig.link->UnreadBytes(),
                            std::string(reinterpret_cast<const char*>(rig.engine->ReceiveBuffer()),
                                        rig.engine->ReceivedCount())});
    }
    return outcomes;
}

class BurstReceive : public ::testing::TestWithParam<BurstCase> {};

TEST_P(BurstReceive, SameResultsTimesAndLeftoversAsByteReads)
{
    const BurstCase& c = GetParam();
    const std::vector<Outcome> bytewise = Receive(c, false);
    const std::vector<Outcome> bursts = Receive(c, true);
    // Must stop the test on a difference, since the loop indexes both vectors with the same k.
    ASSERT_EQ(bursts.size(), bytewise.size());
    for (size_t k = 0; k < bursts.size(); ++k) {
        EXPECT_EQ(bursts[k].result, bytewise[k].result) << c.name << " receive " << k;
        EXPECT_EQ(bursts[k].micros, bytewise[k].micros) << c.name << " receive " << k;
        EXPECT_EQ(bursts[k].unread, bytewise[k].unread) << c.name << " receive " << k;
        EXPECT_EQ(bursts[k].bytes, bytewise[k].bytes) << c.name << " receive " << k;
    }
}

// The returned lambda outlives this call, so it captures the target and the seconds by value.
auto Frame(uint8_t target, uint32_t seconds)
{
    return [=](CTargetProtocol& e) { return int(e.ReceiveFrame(target, seconds)); };
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, BurstReceive,
    ::testing::Values(
        BurstCase{"noise_then_two_frames_at_once",
                  [](CFakeLink& l) { l.ArriveAt(0, Cat(Cat({0x12, 0x34}, WithSum({0xAA, 'A', 5})), WithSum({0xAA, 'E', 5, 0xE8}))); },
                  Frame(5, 1), 3},
        BurstCase{"data_frame_cut_at_the_small_limit",
                  [](CFakeLink& l) { l.ArriveAt(0, Cat(DataFrame('D', 3, 0x101, 257), WithSum({0xAA, 'A', 3}))); },
                  Frame(3, 1), 2},
        BurstCase{"program_frame_then_more",
                  [](CFakeLink& l) { l.ArriveAt(0, Cat(DataFrame('P', 1, 0x400, 1024), WithSum({0xAA, 'A', 1}))); },
                  Frame(1, 1), 2},
        BurstCase{"program_frame_in_pieces_with_gaps",
                  [](CFakeLink& l) {
                      // The first cut falls before the length field at offsets 4 and 5, the second
                      // inside the data. The pieces arrive at 1 ms, 400 ms and 1.3 s: the whole
                      // takes longer than the 1 s passed to the receive, but no single gap does.
                      const Bytes f = DataFrame('P', 1, 0x400, 1024);
                      l.ArriveAt(1000, Bytes(f.begin(), f.begin() + 3));
                      l.ArriveAt(400000, Bytes(f.begin() + 3, f.begin() + 500));
                      l.ArriveAt(1300000, Bytes(f.begin() + 500, f.end()));
                  },
                  Frame(1, 1), 1},
        BurstCase{"truncated_frame_times_out_after_the_gap",
                  [](CFakeLink& l) { l.ArriveAt(0, {0xAA, 'P', 1, 3, 0x04, 0x00, 1, 2, 3}); },
                  Frame(1, 2), 1},
        BurstCase{"talking_peer_ends_at_the_overall_limit",
                  [](CFakeLink& l) {
                      // Arrivals at 0, 0.9, 1.8 and 2.7 s keep each silence below 1 s, and 0x55 is
                      // not the 0xAA that starts a frame. A limit on silence alone would thus not
                      // end the wait while the peer talks.
                      for (uint64_t at = 0; at < 3000000; at += 900000) l.ArriveAt(at, {0x55, 0x55, 0x55});
                  },
                  Frame(1, 1), 1},
        BurstCase{"peer_close_mid_frame",
                  [](CFakeLink& l) {
                      // Five bytes stop the frame inside its length field. The second receive then
                      // starts on a link that is already closed, and both kinds of reading must
                      // agree there too.
                      l.ArriveAt(0, {0xAA, 'P', 1, 0, 4});
                      l.PeerCloseAt(100);
                  },
                  Frame(1, 5), 2},
        BurstCase{"info_frame_then_an_answer",
                  [](CFakeLink& l) {
                      // With the sum this is a 30 byte frame. The second call asks for an info
                      // frame again but meets the short 'A' answer, which shows whether the first
                      // call stopped exactly at the frame's end.
                      Bytes frame = {0xAA, 'I', 1};
                      frame.insert(frame.end(), 26, 0x11);
                      l.ArriveAt(0, Cat(WithSum(frame), WithSum({0xAA, 'A', 1})));
                  },
                  [](CTargetProtocol& e) { return int(e.ReceiveInfoFrame(1, 3, 2)); }, 2},
        BurstCase{"text_line_then_a_frame",
                  [](CFakeLink& l) { l.ArriveAt(0, Cat(TextBytes("xRBSTART ok\r"), WithSum({0xAA, 'A', 1}))); },
                  [](CTargetProtocol& e) { return e.WaitForLine("RBSTART", 1); }, 1}),
    [](const ::testing::TestParamInfo<BurstCase>& param) { return std::string(param.param.name); });

TEST(BurstReceiveReads, AWholeFrameTakesAFewReadsAndNothingAfterIt)
{
    Rig rig(true);
    const Bytes after = WithSum({0xAA, 'A', 1});
    rig.link->ArriveAt(0, Cat(DataFrame('P', 1, 0x400, 1024), after));
    EXPECT_EQ(rig.engine->ReceiveFrame(1, 1), RxProgram);
    // Start, then up to the length field, then the rest: never byte by byte.
    EXPECT_LE(rig.burstLink->reads, 3);
    // The 4 bytes of the second frame must still be in the link, not in a buffer of the engine,
    // and the next receive has to find them there.
    EXPECT_EQ(rig.link->UnreadBytes(), after.size());
    EXPECT_EQ(rig.engine->ReceiveFrame(1, 1), RxAck);
}

TEST(BurstReceiveReads, APurgeAfterAReceiveDiscardsWhatFollowedTheFrame)
{
    Rig rig(true);
    rig.link->ArriveAt(0, Cat(WithSum({0xAA, 'C', 1}), WithSum({0xAA, 'C', 1})));
    rig.link->ReplyTo(WithSum({0xAA, 'C', 1}), WithSum({0xAA, 'E', 1, 0xE5}));
    // The connect purges first, so the stale 'C' left in the link is not its answer.
    EXPECT_EQ(rig.engine->ReceiveFrame(1, 1), RxConnect);
    // The 0 proves the purge: the fresh reply is an 'E' frame, whereas the stale 'C' frame taken
    // as the answer would have given 1.
    EXPECT_EQ(rig.engine->ConnectTarget(1, 1), 0);
}

}  // namespace
