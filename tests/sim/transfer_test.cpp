// kestrune-sim over its frame port: program images and the parameter block
// written and read back, the order rules of data frames, check values.
#include <gtest/gtest.h>

#include <numeric>

#include "sim_harness.h"

namespace {

// The i >> 8 term makes each run of 256 bytes differ from the one before; without it the pattern
// would repeat and misplaced blocks could go unnoticed. With seed 7, b[0] is 7 and b[256] is 8.
Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + seed + (i >> 8));
    return b;
}

// from + n must not exceed the size of b.
Bytes Slice(const Bytes& b, size_t from, size_t n) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}

// The tests use kind 0 for a program image and kind 2 for the parameter block. The end address
// belongs to the area, so 0 to 0x1FF is 512 bytes.
Bytes Declare(uint8_t target, uint8_t kind, uint16_t version, uint32_t start, uint32_t end) {
    return Frame('L', target, Cat({{kind, uint8_t(version >> 8), uint8_t(version)}, Be32(start), Be32(end)}));
}

class EthernetSim : public ::testing::Test {
protected:
    void StartSim(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--address", OwnLoopbackAddress(), "--update-mode", "--erase-ms", "20",
                                      "--transcript", dir / "transcript.txt", "--dump", dir / "dump"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sim.Start(args));
        ASSERT_TRUE(link.ConnectTcp(sim.Address(), sim.FramePort()));
        // Target 01 must be connected before the tests can ask it for anything else, including a
        // switch to another target.
        ASSERT_EQ(Ask(Frame('C', 1)), Frame('C', 1));
    }
    Bytes Ask(const Bytes& frame, int k = 3) {
        link.Send(frame);
        return link.ReadFrame(2000, k);
    }
    // Link byte 1 is the value for a network link; the serial tests use 0. The new target needs
    // its own 'C' after the switch. The request goes to target 01.
    void RouteTo(uint8_t target) {
        ASSERT_EQ(Ask(Frame('X', 1, {target, 1})), Frame('A', 1));
        ASSERT_EQ(Ask(Frame('C', target)), Frame('C', target));
    }
    // Sends the image in blocks as the tool does: 1, 2 ... 3 or a single 3.
    void WriteImage(uint8_t target, uint32_t start, uint32_t end, const Bytes& image, uint16_t version) {
        ASSERT_EQ(Ask(Declare(target, 0, version, start, end)), Frame('A', target));
        // These four targets take at most 256 data bytes in a frame, the others 1024.
        size_t block = (target == 3 || target == 4 || target == 5 || target == 7) ? 256 : 1024;
        // The test for off == 0 lets an empty image still send one block.
        for (size_t off = 0; off == 0 || off < image.size(); off += block) {
            size_t n = std::min(block, image.size() - off);
            // The last block is tested first, so a single block gets phase 3 and not 1. With 2500
            // bytes the blocks start at 0, 1024 and 2048 and carry phases 1, 2 and 3, the last one
            // with 452 bytes.
            uint8_t phase = off + n >= image.size() ? 3 : (off == 0 ? 1 : 2);
            ASSERT_EQ(Ask(DataFrame('P', target, phase, start + uint32_t(off), Slice(image, off, n))), Frame('A', target));
        }
    }
    // Asks for an upload and takes its frames; returns their data, phases in phases.
    Bytes Upload(uint8_t target, uint8_t kind, uint32_t start, uint32_t end, std::vector<int>& phases,
                 std::vector<uint32_t>* addresses = nullptr) {
        link.Send(Frame('S', target, Cat({{kind}, Be32(start), Be32(end)})));
        EXPECT_EQ(link.ReadFrame(2000), Frame('A', target));
        Bytes data;
        for (;;) {
            Bytes f = link.ReadFrame(3000);
            // A data frame has at least 11 bytes. Anything shorter is a time-out or another
            // answer, and the offsets used below would not exist in it.
            if (f.size() < 11) break;
            phases.push_back(f[3]);
            if (addresses) addresses->push_back(Be32At(f, 6));
            // Leaves out the ten bytes before the data and the sum after it.
            data.insert(data.end(), f.begin() + 10, f.end() - 1);
            // The last frame is acknowledged too, and only then does the loop end: at phase 3, or
            // at phase 0 for an upload that fits in one frame.
            link.Send(Frame('A', target));
            if (f[3] == 0 || f[3] == 3) break;
        }
        return data;
    }

    TempDir dir;
    SimProcess sim;
    RawLink link;
};

TEST_F(EthernetSim, ImageIsWrittenReadBackAndDumped) {
    StartSim();
    RouteTo(2);
    Bytes image = Pattern(2500, 7);
    // The declared area of 4096 bytes is larger than the image. The summary below shows both: the
    // erase runs to 0x8FFF, the write only to 0x89C3, which is 0x8000 + 2499.
    WriteImage(2, 0x8000, 0x8FFF, image, 0x0203);
    std::vector<int> phases;
    EXPECT_EQ(Upload(2, 0, 0x8000, 0x8000 + 2499, phases), image);
    EXPECT_EQ(phases, (std::vector<int>{1, 2, 3}));
    // The information frame now carries the new version and the sum over the range.
    Bytes info = Ask(Frame('I', 2, Cat({Be32(0x8000), Be32(0x8000 + 2499)})));
    ASSERT_EQ(info.size(), 30u);
    // The versions start at offset 9 with two bytes per slot, so target 02 is at 11 and 12.
    EXPECT_EQ(info[11], 0x02);
    EXPECT_EQ(info[12], 0x03);
    uint32_t sum = std::accumulate(image.begin(), image.end(), 0u);
    // The three versions end at 14 and a 2-byte word follows, so the check values start at 17 and
    // that of target 02 is at 21.
    EXPECT_EQ(Be32At(info, 11 + 6 + 4), sum);
    sim.Stop();
    EXPECT_EQ(ReadBytes(dir / "dump/target02.bin"), image);
    std::string summary = ReadText(dir / "dump/summary.txt");
    EXPECT_EQ(LinesStartingWith(summary, "write"),
              std::vector<std::string>{"write 02 0x00008000-0x000089C3 2500 bytes version 0203"});
    EXPECT_EQ(LinesStartingWith(summary, "erase"), std::vector<std::string>{"erase 02 0x00008000-0x00008FFF"});
    EXPECT_NE(summary.find("flash 02 base 0x00008000 size 2500 version 0203"), std::string::npos) << summary;
}

TEST_F(EthernetSim, SmallBlockTargetsUse256ByteFrames) {
    StartSim();
    RouteTo(3);
    ASSERT_EQ(Ask(Declare(3, 0, 1, 0, 0x1FF)), Frame('A', 3));
    // The address and phase are right for a first block; 300 bytes are more than this target takes
    // in one frame.
    EXPECT_EQ(Ask(DataFrame('P', 3, 1, 0, Pattern(300, 1))), Frame('E', 3, {0xED}));
    Bytes image = Pattern(512, 3);
    WriteImage(3, 0, 0x1FF, image, 1);
    std::vector<int> phases;
    EXPECT_EQ(Upload(3, 0, 0, 0x1FF, phases), image);
    EXPECT_EQ(phases, (std::vector<int>{1, 3}));
}

TEST_F(EthernetSim, ProgramBlocksOutOfOrderAreRefused) {
    struct Case {
        const char* what;
        bool declare;
        // Each block in before must be acknowledged, so that the error can only come from bad.
        std::vector<Bytes> before;    // accepted blocks
        Bytes bad;
        uint8_t code;
    };
    Bytes k = Pattern(1024, 9);
    // All cases declare the area 0 to 0x500, except the one that leaves it out. The block beyond
    // the end has 0x102 bytes from 0x400, so its last byte falls on 0x501, one too far, and the
    // code is EC instead of ED.
    const std::vector<Case> cases = {
        {"block without a declared area", false, {}, DataFrame('P', 1, 3, 0, Slice(k, 0, 16)), 0xED},
        {"middle phase first", true, {}, DataFrame('P', 1, 2, 0, k), 0xED},
        {"first phase twice", true, {DataFrame('P', 1, 1, 0, k)}, DataFrame('P', 1, 1, 0x400, k), 0xED},
        {"gap between blocks", true, {DataFrame('P', 1, 1, 0, k)}, DataFrame('P', 1, 2, 0x500, k), 0xED},
        {"first block not at the start", true, {}, DataFrame('P', 1, 1, 0x10, k), 0xED},
        {"beyond the declared end", true, {DataFrame('P', 1, 1, 0, k)}, DataFrame('P', 1, 3, 0x400, Pattern(0x500 - 0x400 + 2, 2)), 0xEC},
        {"empty block before the last", true, {}, DataFrame('P', 1, 1, 0, {}), 0xED},
        {"block after the last", true, {DataFrame('P', 1, 3, 0, Slice(k, 0, 4))}, DataFrame('P', 1, 3, 4, Slice(k, 0, 4)), 0xED},
        {"parameter data into the program area", true, {}, DataFrame('D', 1, 3, 0, Slice(k, 0, 4)), 0xEE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir own;
        SimProcess p;
        // A new simulator for every case, since a declared area and its accepted blocks would
        // carry over to the next one.
        ASSERT_TRUE(p.Start({"--address", OwnLoopbackAddress(), "--update-mode", "--erase-ms", "0",
                             "--transcript", own / "t.txt"}));
        RawLink l;
        ASSERT_TRUE(l.ConnectTcp(p.Address(), p.FramePort()));
        auto ask = [&](const Bytes& f) { l.Send(f); return l.ReadFrame(2000); };
        ASSERT_EQ(ask(Frame('C', 1)), Frame('C', 1));
        if (c.declare) {
            ASSERT_EQ(ask(Declare(1, 0, 1, 0, 0x500)), Frame('A', 1));
        }
        for (const Bytes& f : c.before) ASSERT_EQ(ask(f), Frame('A', 1));
        EXPECT_EQ(ask(c.bad), Frame('E', 1, {c.code}));
        EXPECT_NE(ReadText(own / "t.txt").find("violation"), std::string::npos);
    }
}

TEST_F(EthernetSim, BlockSentAgainAfterALostAnswerIsTakenOnce) {
    StartSim();
    Bytes image = Pattern(1500, 5);
    ASSERT_EQ(Ask(Declare(1, 0, 1, 0x100, 0x100 + 1499)), Frame('A', 1));
    Bytes first = DataFrame('P', 1, 1, 0x100, Slice(image, 0, 1024));
    EXPECT_EQ(Ask(first), Frame('A', 1));
    // An exact repeat is acknowledged again but not stored twice. A second block of phase 1 at
    // another address is an error, as the table above shows.
    EXPECT_EQ(Ask(first), Frame('A', 1));
    EXPECT_EQ(Ask(DataFrame('P', 1, 3, 0x100 + 1024, Slice(image, 1024, 476))), Frame('A', 1));
    sim.Stop();
    EXPECT_EQ(ReadBytes(dir / "dump/target01.bin"), image);
}

TEST_F(EthernetSim, ReadBackFrameIsSentAgainOnNak) {
    StartSim();
    Bytes image = Pattern(2048, 1);
    WriteImage(1, 0, 0x7FF, image, 1);
    link.Send(Frame('S', 1, Cat({{0}, Be32(0), Be32(0x7FF)})));
    ASSERT_EQ(link.ReadFrame(2000), Frame('A', 1));
    Bytes first = link.ReadFrame(2000);
    // An 'N' in place of the acknowledgement must bring the same frame, byte for byte, and not
    // move on to the next.
    link.Send(Frame('N', 1));
    EXPECT_EQ(link.ReadFrame(2000), first);
    link.Send(Frame('A', 1));
    Bytes last = link.ReadFrame(2000);
    // A full block of 1024 bytes plus the 11 around it.
    ASSERT_EQ(last.size(), 1035u);
    EXPECT_EQ(last[3], 3);
    EXPECT_EQ(Be32At(last, 6), 0x400u);
}

TEST_F(EthernetSim, ParameterBlockIsReadAndWrittenBack) {
    Bytes block = Pattern(2100, 11);
    WriteBytes(dir / "param.bin", block);
    StartSim({"--param-file", dir / "param.bin", "--param-address", "0x1000"});
    std::vector<int> phases;
    std::vector<uint32_t> addresses;
    // Start and end are both 0, yet the whole block comes back from its own address: 2100 bytes in
    // frames of 1024, 1024 and 52.
    EXPECT_EQ(Upload(1, 2, 0, 0, phases, &addresses), block);
    EXPECT_EQ(phases, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(addresses, (std::vector<uint32_t>{0x1000, 0x1400, 0x1800}));

    // Shorter than the 2100 bytes read before, so the dump at the end also proves that no old tail
    // is left behind the new data.
    Bytes restored = Pattern(2048, 99);
    EXPECT_EQ(Ask(Declare(1, 2, 0, 0x2000, 0x27FF)), Frame('E', 1, {0xEE})) << "not where the block lives";
    ASSERT_EQ(Ask(Declare(1, 2, 0, 0x1000, 0x17FF)), Frame('A', 1));
    EXPECT_EQ(Ask(DataFrame('D', 1, 1, 0x1000, Slice(restored, 0, 1024))), Frame('A', 1));
    EXPECT_EQ(Ask(DataFrame('D', 1, 3, 0x1400, Slice(restored, 1024, 1024))), Frame('A', 1));
    RouteTo(2);
    // The parameter block was served by target 01; target 02 refuses the same request with E4.
    EXPECT_EQ(Ask(Frame('S', 2, Cat({{2}, Be32(0), Be32(0)}))), Frame('E', 2, {0xE4}));
    sim.Stop();
    EXPECT_EQ(ReadBytes(dir / "dump/parameter.bin"), restored);
}

TEST_F(EthernetSim, SmallParameterBlockComesAsOneFrameOfPhaseZero) {
    StartSim({"--param-size", "512", "--param-address", "0x1000"});
    std::vector<int> phases;
    EXPECT_EQ(Upload(1, 2, 0, 0, phases).size(), 512u);
    // A block that fits in one frame has phase 0, whereas a program image written as a single
    // block uses phase 3.
    EXPECT_EQ(phases, std::vector<int>{0});
}

TEST_F(EthernetSim, CheckValueFollowsTheTargetsCheckKind) {
    // The kind "ok" expects the letters O and K, 0x4F4B, in the upper half and the byte sum 0x0324
    // in the lower half.
    struct Case { const char* kind; uint32_t expected; };
    // "abcdefgh": byte sum 0x324, word CRC 0x094CA728.
    for (Case c : {Case{"sum", 0x324}, Case{"crc", 0x094CA728}, Case{"ok", 0x4F4B0324}}) {
        SCOPED_TRACE(c.kind);
        TempDir own;
        std::string text = "abcdefgh";
        WriteBytes(own / "image.bin", Bytes(text.begin(), text.end()));
        SimProcess p;
        ASSERT_TRUE(p.Start({"--address", OwnLoopbackAddress(), "--update-mode", "--target",
                             std::string("01:check=") + c.kind, "--target", "01:image=" + (own / "image.bin")}));
        RawLink l;
        ASSERT_TRUE(l.ConnectTcp(p.Address(), p.FramePort()));
        l.Send(Frame('C', 1));
        ASSERT_EQ(l.ReadFrame(2000), Frame('C', 1));
        // The range includes both ends, so 0 to 7 covers the eight letters.
        l.Send(Frame('I', 1, Cat({Be32(0), Be32(7)})));
        Bytes info = l.ReadFrame(2000);
        ASSERT_EQ(info.size(), 30u);
        // Offset 17 holds the first check value, which belongs to target 01.
        EXPECT_EQ(Be32At(info, 17), c.expected);
    }
}

TEST_F(EthernetSim, RouteOutlivesAReconnection) {
    StartSim();
    RouteTo(2);
    link.Close();
    ASSERT_TRUE(link.ConnectTcp(sim.Address(), sim.FramePort()));
    // The new connection sends no switch, so an answer from 02 shows that the route belongs to the
    // product and not to the connection.
    EXPECT_EQ(Ask(Frame('C', 2)), Frame('C', 2));
    EXPECT_EQ(Ask(Frame('X', 1, {2, 0})), Frame('E', 1, {0xE1})) << "link byte 0 on a network link";
}

}  // namespace
