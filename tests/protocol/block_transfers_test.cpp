// Block transfers: phases and sizes of sent blocks, their answer time-outs and
// resends, and the uploads of parameters and read-back data.
#include <gtest/gtest.h>

#include <algorithm>

#include "package/package_format.h"
#include "report/error_codes.h"
#include "support/engine_rig.h"

namespace {

// One 'P' or 'D' frame as it was written to the link, decoded from its header, with the clock
// reading of the write so that tests can measure the gap before a resend.
struct SentBlock {
    uint8_t letter, phase;
    uint32_t length, address;
    uint64_t micros;
};

// Decodes the written data frames in order, resends included, so a block sent twice appears twice.
// Other frames, such as the 'L' declaration, are skipped. The checks inside are EXPECTs because a
// function that returns a value cannot use ASSERT.
std::vector<SentBlock> SentBlocks(const CFakeLink& link)
{
    std::vector<SentBlock> blocks;
    for (const LinkEvent& w : link.Writes()) {
        const Bytes& f = w.bytes;
        // The size test comes first: it keeps the header reads below inside the frame. Eleven
        // bytes is an empty block, ten of header and one of checksum.
        if (f.size() < 11 || (f[1] != 'P' && f[1] != 'D')) continue;
        // Length and address travel high byte first: bytes 0x01 0xDC give a length of 476.
        SentBlock b{f[1], f[3], uint32_t(f[4] << 8 | f[5]),
                    uint32_t(f[6]) << 24 | uint32_t(f[7]) << 16 | uint32_t(f[8]) << 8 | f[9], w.micros};
        EXPECT_EQ(f.size(), b.length + 11);
        // Recomputes the checksum over everything but the last byte and compares it with the one
        // sent.
        EXPECT_EQ(f.back(), WithSum(Bytes(f.begin(), f.end() - 1)).back());
        blocks.push_back(b);
    }
    return blocks;
}

// The target acknowledges every data frame addressed to it.
void AckEveryBlock(CFakeLink& link, uint8_t target, uint32_t delayMs = 1)
{
    // Both lambdas copy the target, since they run during a later send, after this helper has
    // returned. The length test guards the index reads and also leaves short control frames
    // unanswered.
    link.ReplyWhen([target](const Bytes& w) { return w.size() >= 11 && w[2] == target && (w[1] == 'P' || w[1] == 'D'); },
                   [target](const Bytes&) { return WithSum({0xAA, 'A', target}); }, delayMs);
}

// A repeatable pattern. As 7 is odd, each run of 256 bytes holds every byte value once and then
// the pattern repeats, so 0xAA stands at offsets 97, 353, 609 and so on. UploadLosingOneByte
// relies on this.
Bytes Image(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 3);
    return b;
}

// Target 1 takes blocks of 1024 bytes, so 2048 bytes go out as a first and a last block. Three
// status reports are expected: one before any block, then one for each block sent.
TEST(SendProgramBlocks, TwoBlocksEraseThenHalfWay)
{
    CEngineRig rig(LinkSerial);
    AckEveryBlock(*rig.link, 1);
    const Bytes image = Image(2048);
    EXPECT_EQ(rig.engine->SendProgramBlocks(1, 0, 0x7FF, image.data(), 2048), 0);
    const auto blocks = SentBlocks(*rig.link);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].phase, PhaseFirst);
    EXPECT_EQ(blocks[0].address, 0u);
    EXPECT_EQ(blocks[0].length, 1024u);
    EXPECT_EQ(blocks[1].phase, PhaseLast);
    EXPECT_EQ(blocks[1].address, 0x400u);
    // Index 10 is the first data byte after the header, so the second block must continue the
    // image where the first one stopped.
    EXPECT_EQ(rig.link->Writes()[1].bytes[10], image[1024]);
    ASSERT_EQ(rig.owner.progress.size(), 3u);
    EXPECT_EQ(rig.owner.progress[0].text, "Updating...");
    EXPECT_EQ(rig.owner.progress[1].text, "Erasing...");
    EXPECT_EQ(rig.owner.progress[1].showBar, 0);
    EXPECT_EQ(rig.owner.progress[2].text, "Updating...");
    EXPECT_EQ(rig.owner.progress[2].showBar, 1);
    // The percent is taken at the block's start: 0x400 * 100 / 0x7FF is 50 in whole numbers.
    EXPECT_EQ(rig.owner.progress[2].percent, 50);
}

// The bytes of a transfer: said at each whole percent, never going back, and
// ending with the whole image (the status bar itself stops at the last block's start).
TEST(SendProgramBlocks, TransferBytesReachTheWholeImageAtWholePercents)
{
    CEngineRig rig(LinkSerial);
    AckEveryBlock(*rig.link, 1);
    // The five extra bytes make a short last block, so the final count has to come from the real
    // length and not from a number of full blocks.
    const uint32_t length = 300 * 1024 + 5;  // 301 blocks
    const Bytes image = Image(length);
    EXPECT_EQ(rig.engine->SendProgramBlocks(1, 0, length - 1, image.data(), length), 0);
    const auto& t = rig.owner.transfers;
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back().done, length);
    // Whole percents run from 0 to 100, so strictly rising reports can number 101 at most,
    // although 301 blocks are sent.
    EXPECT_LE(t.size(), 101u);
    // Starts below zero because the first report, 1024 of 307205 bytes, is still 0 percent and
    // must pass the strict comparison.
    int lastPercent = -1;
    for (const TransferRecord& r : t) {
        EXPECT_EQ(r.total, length);
        EXPECT_EQ(r.activity, RunActivity::Updating);
        const int percent = int(r.done * 100 / r.total);
        EXPECT_GT(percent, lastPercent) << r.done;
        lastPercent = percent;
    }
    EXPECT_EQ(t.front().done, 1024u);  // the first block acknowledged
}

// A send and the blocks it must produce. The range from start to end includes both ends, while
// length is the number of source bytes; the two may disagree, and the shorter one limits the data
// sent.
struct PhaseCase {
    const char* name;
    uint8_t target;
    uint32_t start, end, length;
    std::vector<uint8_t> phases;
    std::vector<uint32_t> lengths;
};

class BlockPhases : public ::testing::TestWithParam<PhaseCase> {};

// Adds up the lengths as it goes, so each block must start exactly where the one before it ended.
// This holds for an empty closing block too: with 1024 source bytes it is addressed at start +
// 1024.
TEST_P(BlockPhases, PhasesAndLengths)
{
    const PhaseCase& c = GetParam();
    CEngineRig rig(LinkTcp);
    AckEveryBlock(*rig.link, c.target);
    const Bytes image = Image(c.length);
    EXPECT_EQ(rig.engine->SendProgramBlocks(c.target, c.start, c.end, image.data(), c.length), 0) << c.name;
    const auto blocks = SentBlocks(*rig.link);
    std::vector<uint8_t> phases;
    std::vector<uint32_t> lengths;
    uint32_t address = c.start;
    for (const SentBlock& b : blocks) {
        phases.push_back(b.phase);
        lengths.push_back(b.length);
        EXPECT_EQ(b.address, address) << c.name;
        address += b.length;
    }
    EXPECT_EQ(phases, c.phases) << c.name;
    EXPECT_EQ(lengths, c.lengths) << c.name;
}

// A block that is alone has phase 3, not 1. A source that runs out at a block boundary before the
// range does is closed by an empty block of phase 3. Source bytes beyond the range are not sent: 0
// to 0x4FF is 1280 bytes, so 1024 and 256 go out of 4096. In the last case end + 1 would wrap to
// zero in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Ranges, BlockPhases,
    ::testing::Values(
        PhaseCase{"small target", 4, 0, 0x7FF, 2048, {1, 2, 2, 2, 2, 2, 2, 3}, std::vector<uint32_t>(8, 256)},
        PhaseCase{"one block", 1, 0x100, 0x1FF, 256, {3}, {256}},
        PhaseCase{"short source", 1, 0, 0xFFF, 1500, {1, 3}, {1024, 476}},
        PhaseCase{"source ends at a block boundary", 1, 0, 0xFFF, 1024, {1, 3}, {1024, 0}},
        PhaseCase{"empty image", 1, 0x2000, 0x2FFF, 0, {3}, {0}},
        PhaseCase{"range ends inside a block", 2, 0, 0x4FF, 4096, {1, 3}, {1024, 256}},
        PhaseCase{"one byte", 1, 0x10, 0x10, 8, {3}, {1}},
        PhaseCase{"top of memory", 1, 0xFFFFFC00, 0xFFFFFFFF, 1024, {3}, {1024}}),
    [](const ::testing::TestParamInfo<PhaseCase>& param) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "one block"
        // becomes one_block. Two cases must not end up with the same name.
        std::string n = param.param.name;
        for (char& ch : n)
            if (!isalnum(uint8_t(ch))) ch = '_';
        return n;
    });

// Target 4 takes 256-byte blocks, so 768 bytes give one block of each phase, and with every block
// sent twice there are six writes. Entries 0 and 1, 2 and 3, and 4 and 5 are the pairs whose gap
// is the time-out.
TEST(SendProgramBlocks, AnswerTimeOutsFortyFiveForty)
{
    // Silence after each block: the resend comes after the block's answer time-out.
    CEngineRig rig(LinkSerial);
    const Bytes image = Image(768);
    // Every block is answered only on its second send, so each first send times out.
    int sends = 0;
    // The counter is captured by reference and moves on with each write, so sends 2, 4 and 6 are
    // answered and sends 1, 3 and 5 meet silence.
    rig.link->ReplyWhen([&sends](const Bytes&) { return (++sends % 2) == 0; },
                        [](const Bytes&) { return WithSum({0xAA, 'A', 4}); });
    EXPECT_EQ(rig.engine->SendProgramBlocks(4, 0, 0x2FF, image.data(), 768), 0);
    const auto blocks = SentBlocks(*rig.link);
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_DOUBLE_EQ((blocks[1].micros - blocks[0].micros) / 1e6, 40.0);  // phase 1: erase
    EXPECT_DOUBLE_EQ((blocks[3].micros - blocks[2].micros) / 1e6, 5.0);   // phase 2
    EXPECT_DOUBLE_EQ((blocks[5].micros - blocks[4].micros) / 1e6, 40.0);  // phase 3
    EXPECT_EQ(blocks[2].phase, PhaseMiddle);
    // The status text shows again with every resend.
    std::vector<std::string> expected = {"Updating...", "Erasing...", "Erasing...", "Updating...",
                                         "Updating...", "Updating...", "Updating..."};
    EXPECT_EQ(rig.owner.Texts(), expected);
    EXPECT_TRUE(rig.owner.errors.empty());
}

// A block may be sent four times in all: three refusals still leave one attempt, and its
// acknowledgement lets the transfer continue.
TEST(SendProgramBlocks, NakThreeTimesThenAckGoesOn)
{
    CEngineRig rig(LinkTcp);
    // The last two arguments are the delay and the number of times the rule answers. It is set up
    // before the acknowledging rule and takes the first three sends; after that the other rule
    // answers.
    rig.link->ReplyWhen([](const Bytes&) { return true; }, [](const Bytes&) { return WithSum({0xAA, 'N', 1}); }, 0, 3);
    AckEveryBlock(*rig.link, 1);
    const Bytes image = Image(2048);
    EXPECT_EQ(rig.engine->SendProgramBlocks(1, 0, 0x7FF, image.data(), 2048), 0);
    const auto blocks = SentBlocks(*rig.link);
    ASSERT_EQ(blocks.size(), 5u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(blocks[k].phase, PhaseFirst);
    EXPECT_EQ(blocks[4].phase, PhaseLast);
}

// Four ways for a send to fail, each on a rig of its own so that writes, errors and time do not
// mix.
TEST(SendProgramBlocks, FailuresReportStepFiveWithThePercent)
{
    CEngineRig rig(LinkTcp);
    // Everything but the last block is acknowledged, so the fourth block, at 0xC00, is the one
    // that times out.
    rig.link->ReplyWhen([](const Bytes& w) { return w[3] == PhaseFirst || w[3] == PhaseMiddle; },
                        [](const Bytes&) { return WithSum({0xAA, 'A', 1}); });
    const Bytes image = Image(4096);
    EXPECT_EQ(rig.engine->SendProgramBlocks(1, 0, 0xFFF, image.data(), 4096), ErrTimeout);
    ASSERT_EQ(rig.owner.errors.size(), 1u);
    EXPECT_EQ(rig.owner.errors[0].step, StepUpdate);
    EXPECT_EQ(rig.owner.errors[0].progress, 75);  // 0xC00 * 100 / 0xFFF
    // Three blocks answered at once, then the last block sent four times.
    EXPECT_EQ(SentBlocks(*rig.link).size(), 3u + 4u);

    CEngineRig bad(LinkSerial);
    // Well-formed acknowledgements that name target 2 while target 1 is addressed. They do not
    // count as an answer, and the result is ErrRetry and not ErrTimeout.
    bad.link->ReplyWhen([](const Bytes&) { return true; }, [](const Bytes&) { return WithSum({0xAA, 'A', 2}); });
    EXPECT_EQ(bad.engine->SendProgramBlocks(1, 0, 0xFFF, image.data(), 4096), ErrRetry);

    CEngineRig target(LinkSerial);
    // An 'E' frame from the addressed target is final: unlike silence or 'N', it causes no resend,
    // hence the single block below.
    target.link->ReplyWhen([](const Bytes&) { return true; }, [](const Bytes&) { return WithSum({0xAA, 'E', 1, 0xEC}); });
    EXPECT_EQ(target.engine->SendProgramBlocks(1, 0, 0xFFF, image.data(), 4096), ErrTarget);
    EXPECT_EQ(SentBlocks(*target.link).size(), 1u);

    CEngineRig comm(LinkSerial);
    // A failed write is not tried again; it ends the send with ErrComm.
    comm.link->FailWritesFrom(1);
    EXPECT_EQ(comm.engine->SendProgramBlocks(1, 0, 0xFFF, image.data(), 4096), ErrComm);
    EXPECT_EQ(comm.link->Writes().size(), 1u);
}

// With start equal to end, a percent taken over end - start would divide by zero. The status
// expected here is 100.
TEST(SendProgramBlocks, OneByteRangeShowsAHundredPercent)
{
    CEngineRig rig(LinkSerial);
    AckEveryBlock(*rig.link, 1);
    const uint8_t b = 0x42;
    EXPECT_EQ(rig.engine->SendProgramBlocks(1, 0x500, 0x500, &b, 1), 0);
    ASSERT_EQ(rig.owner.progress.size(), 2u);
    EXPECT_EQ(rig.owner.progress[1].percent, 100);
}

// 0x1000 to 0x1257 is 600 bytes, which fit one block of the last phase. The serial link shows a
// status text for it and the network link shows none.
TEST(SendDataBlocks, StatusPerVariantAndStepNineWithoutProgress)
{
    const Bytes data = Image(600);
    for (LinkKind v : {LinkSerial, LinkTcp}) {
        CEngineRig rig(v);
        AckEveryBlock(*rig.link, 1, 10);
        EXPECT_EQ(rig.engine->SendDataBlocks(1, 0x1000, 0x1257, data.data(), 600), 0);
        const auto blocks = SentBlocks(*rig.link);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].letter, 'D');
        EXPECT_EQ(blocks[0].phase, PhaseLast);
        if (v == LinkSerial) {
            ASSERT_EQ(rig.owner.progress.size(), 1u);
            EXPECT_EQ(rig.owner.progress[0].text, "Writing of product parameter...");
            EXPECT_EQ(rig.owner.progress[0].showBar, 1);
        } else {
            EXPECT_TRUE(rig.owner.progress.empty());
        }

        CEngineRig silent(v);
        EXPECT_EQ(silent.engine->SendDataBlocks(1, 0x1000, 0x1257, data.data(), 600), ErrTimeout);
        // Four attempts of 5 s. The same phase in a program block waits 40 s, so the letter as
        // well as the phase decides the time-out.
        EXPECT_DOUBLE_EQ(silent.Seconds(), 20.0);  // always 5 s per attempt
        ASSERT_EQ(silent.owner.errors.size(), 1u);
        EXPECT_EQ(silent.owner.errors[0].step, StepSendBackup);
        EXPECT_EQ(silent.owner.errors[0].progress, 0);
    }
}

// WriteImage and WriteParameters return 1 for success and 0 for failure, the reverse of the Send
// calls, where 0 is success.
TEST(WriteImage, DeclaresThenSends)
{
    CEngineRig rig(LinkSerial);
    // The 'L' declaration needs a rule of its own, because AckEveryBlock answers only 'P' and 'D'
    // frames.
    rig.link->ReplyWhen([](const Bytes& w) { return w[1] == 'L'; }, [](const Bytes&) { return WithSum({0xAA, 'A', 2}); });
    AckEveryBlock(*rig.link, 2);
    const Bytes image = Image(100);
    EXPECT_EQ(rig.engine->WriteImage(2, 0x0203, 0, 0x63, image.data(), 100), 1);
    ASSERT_EQ(rig.link->Writes().size(), 2u);
    EXPECT_EQ(rig.link->Writes()[0].bytes[1], 'L');
    EXPECT_EQ(rig.link->Writes()[0].bytes[3], AreaProgram);

    CEngineRig refused(LinkSerial);
    refused.link->ReplyWhen([](const Bytes&) { return true; }, [](const Bytes&) { return WithSum({0xAA, 'E', 2, 0xE8}); });
    EXPECT_EQ(refused.engine->WriteImage(2, 1, 0, 0x63, image.data(), 100), 0);
    // Only the declaration was written: once it is refused, no block may follow.
    EXPECT_EQ(refused.link->Writes().size(), 1u);
    ASSERT_EQ(refused.owner.errors.size(), 1u);

    CEngineRig params(LinkTcp);
    params.link->ReplyWhen([](const Bytes&) { return true; }, [](const Bytes&) { return WithSum({0xAA, 'A', 1}); });
    EXPECT_EQ(params.engine->WriteParameters(0x1000, 0x11FF, image.data(), 100), 1);
    EXPECT_EQ(params.link->Writes()[0].bytes[3], AreaParameters);
    EXPECT_EQ(params.link->Writes()[1].bytes[1], 'D');
}

// ---- uploads ----

Bytes UploadFrame(uint8_t letter, uint8_t target, uint8_t phase, uint32_t address, const Bytes& data)
{
    // The same layout that SentBlocks decodes: length in two bytes and address in four, high byte
    // first, so 300 data bytes are announced as 0x01 0x2C. The checksum covers header and data.
    Bytes f = {0xAA, letter, target, phase, uint8_t(data.size() >> 8), uint8_t(data.size()),
               uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
    f.insert(f.end(), data.begin(), data.end());
    return WithSum(f);
}

// Outputs for an upload, preset to values that give away a missing write: 0xEE shows whether the
// buffer was cleared, and the ones show whether start, end and count were set.
struct UploadRig {
    explicit UploadRig(LinkKind v) : rig(v), buffer(MaxImageSize, 0xEE) {}
    CEngineRig rig;
    Bytes buffer;
    uint32_t start = 1, end = 1, count = 1;
};

TEST(ReadParameters, OneFrameOfPhaseZero)
{
    UploadRig u(LinkSerial);
    const Bytes data = Image(512);
    // The acknowledgement and the data frame arrive as one run of bytes, so the reader must stop
    // at the end of the first and keep the rest for its next receive.
    u.rig.link->ReplyWhen([](const Bytes& w) { return w[1] == 'S'; }, [&](const Bytes&) {
        Bytes a = WithSum({0xAA, 'A', 1});
        const Bytes d = UploadFrame('D', 1, PhaseOnly, 0x1000, data);
        a.insert(a.end(), d.begin(), d.end());
        return a;
    });
    EXPECT_EQ(u.rig.engine->ReadParameters(&u.start, &u.end, u.buffer.data(), &u.count), 1);
    EXPECT_EQ(u.start, 0x1000u);
    // The end address is that of the last byte: 0x1000 + 512 - 1.
    EXPECT_EQ(u.end, 0x11FFu);
    EXPECT_EQ(u.count, 512u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), u.buffer.begin()));
    EXPECT_EQ(u.buffer[512], 0);  // the buffer was cleared first
    const auto writes = u.rig.link->Writes();
    ASSERT_EQ(writes.size(), 2u);
    // The request names only the area and leaves the other fields zero; the address range comes
    // back from the data frames.
    EXPECT_EQ(writes[0].bytes, WithSum({0xAA, 'S', 1, AreaParameters, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(writes[1].bytes, WithSum({0xAA, 'A', 1}));
    EXPECT_EQ(u.rig.owner.Texts(),
              std::vector<std::string>({"Backup of product parameter...", "Backup of product parameter."}));
}

TEST(ReadParameters, SeveralFramesAndTheNetworkStatusText)
{
    UploadRig u(LinkTcp);
    const Bytes a = Image(1024), b = Image(1024), c = Image(10);
    // The first argument counts writes from 1. Write 1 is the request, and writes 2 and 3 are the
    // acknowledgements that bring the next frame, so a missing acknowledgement would stop the
    // upload. The 5 ms delay puts the first data frame behind the 'A'.
    u.rig.link->ArriveAfterWrite(1, WithSum({0xAA, 'A', 1}));
    u.rig.link->ArriveAfterWrite(1, UploadFrame('D', 1, PhaseFirst, 0x8000, a), 5);
    u.rig.link->ArriveAfterWrite(2, UploadFrame('D', 1, PhaseMiddle, 0x8400, b), 5);
    u.rig.link->ArriveAfterWrite(3, UploadFrame('D', 1, PhaseLast, 0x8800, c), 5);
    EXPECT_EQ(u.rig.engine->ReadParameters(&u.start, &u.end, u.buffer.data(), &u.count), 1);
    EXPECT_EQ(u.start, 0x8000u);
    // The last frame starts at 0x8800 and holds 10 bytes, so the range ends at 0x8809.
    EXPECT_EQ(u.end, 0x8809u);
    EXPECT_EQ(u.count, 2058u);
    EXPECT_EQ(u.rig.owner.Texts().back(), "Backup of product parameter...");
    EXPECT_EQ(u.rig.owner.Texts().size(), 4u);
}

TEST(ReadParameters, SilenceAfterTheRequestIsRenewedThreeTimes)
{
    UploadRig u(LinkSerial);
    u.rig.link->ArriveAfterWrite(1, WithSum({0xAA, 'A', 1}));
    EXPECT_EQ(u.rig.engine->ReadParameters(&u.start, &u.end, u.buffer.data(), &u.count), 0);
    // The first wait and three renewed ones, 5 s each.
    EXPECT_DOUBLE_EQ(u.rig.Seconds(), 20.0);
    EXPECT_EQ(u.rig.link->Writes().size(), 1u);  // nothing sent while waiting
    ASSERT_EQ(u.rig.owner.errors.size(), 1u);
    EXPECT_EQ(u.rig.owner.errors[0].errorCode, ErrTimeout);
    EXPECT_EQ(u.rig.owner.errors[0].step, StepReceiveBackup);
}

TEST(ReadBack, NakBeforeEachRenewedWaitOnTheNetworkOnly)
{
    for (LinkKind v : {LinkSerial, LinkTcp}) {
        UploadRig u(v);
        u.rig.link->ArriveAfterWrite(1, WithSum({0xAA, 'A', 2}));
        EXPECT_EQ(u.rig.engine->ReadBack(2, 0, 0x7FF, u.buffer.data(), &u.count), 0);
        const auto writes = u.rig.link->Writes();
        if (v == LinkTcp) {
            // The request and three 'N' frames, at 5, 10 and 15 s. The fourth silent wait ends in
            // the error at 20 s without another 'N'.
            ASSERT_EQ(writes.size(), 4u);
            for (int k = 1; k <= 3; ++k) {
                EXPECT_EQ(writes[k].bytes, WithSum({0xAA, 'N', 2}));
                EXPECT_EQ(writes[k].micros, uint64_t(k) * 5000000u);  // after each silent 5 s
            }
        } else {
            EXPECT_EQ(writes.size(), 1u);
        }
        EXPECT_DOUBLE_EQ(u.rig.Seconds(), 20.0);
        ASSERT_EQ(u.rig.owner.errors.size(), 1u);
        EXPECT_EQ(u.rig.owner.errors[0].step, StepVerify);
        EXPECT_EQ(u.rig.owner.errors[0].errorCode, ErrTimeout);
        EXPECT_EQ(u.rig.owner.Texts().front(), v == LinkSerial ? "Verifying..." : "Verifying ...");
    }
}

TEST(ReadBack, ANakedFrameSentAgainIsTaken)
{
    UploadRig u(LinkTcp);
    const Bytes first = Image(1024), last = Image(1024);
    u.rig.link->ArriveAfterWrite(1, WithSum({0xAA, 'A', 1}));
    u.rig.link->ArriveAfterWrite(1, UploadFrame('P', 1, PhaseFirst, 0, first), 5);
    Bytes broken = UploadFrame('P', 1, PhaseLast, 0x400, last);
    // Inverting every bit guarantees that the checksum differs, whatever its value was.
    broken.back() ^= 0xFF;
    u.rig.link->ArriveAfterWrite(2, broken, 5);                                        // after the 'A'
    u.rig.link->ArriveAfterWrite(3, UploadFrame('P', 1, PhaseLast, 0x400, last), 5);  // after the 'N'
    EXPECT_EQ(u.rig.engine->ReadBack(1, 0, 0x7FF, u.buffer.data(), &u.count), 1);
    EXPECT_EQ(u.count, 2048u);
    const auto writes = u.rig.link->Writes();
    // The request, 'A' for the first frame, 'N' for the broken one and 'A' for its repeat.
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[2].bytes, WithSum({0xAA, 'N', 1}));
    EXPECT_EQ(writes[3].bytes, WithSum({0xAA, 'A', 1}));
    const auto& p = u.rig.owner.progress;
    EXPECT_EQ(p.back().percent, 100);
    // Read-back takes the percent at the last byte received, not at the start of a block as
    // sending does; hence 49 here and not 50.
    EXPECT_EQ(p[1].percent, 49);  // 0x3FF * 100 / 0x7FF
    EXPECT_TRUE(u.rig.owner.errors.empty());
    // Received bytes, the frame taken again counted once.
    const auto& t = u.rig.owner.transfers;
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].done, 1024u);
    EXPECT_EQ(t[1].done, 2048u);
    EXPECT_EQ(t[1].total, 2048u);
    EXPECT_EQ(t[1].activity, RunActivity::Verifying);
}

// A serial line that loses one byte of a long data frame: the frame stays one
// byte short until the first byte of the product's own resend completes it
// with a wrong checksum. The rest of that resend, whose data hold further
// 0xAA bytes, must not be read as three more broken answers.
struct LostByteCase {
    const char* name;
    LinkKind link;
    bool program;  // read-back ('P'), else the parameter upload ('D')
};

class UploadLosingOneByte : public ::testing::TestWithParam<LostByteCase> {};

// The same loss must cost the same on each link: one more wait, no reported error and the full
// data in the buffer.
TEST_P(UploadLosingOneByte, CostsOneRenewedWait)
{
    const LostByteCase& c = GetParam();
    UploadRig u(c.link);
    const uint8_t letter = c.program ? 'P' : 'D';
    const Bytes data = Image(1024);
    // Makes sure the data can provoke the case at all: without enough 0xAA bytes the rest of the
    // resend could not look like new frames. Image(1024) holds four.
    ASSERT_GE(std::count(data.begin(), data.end(), 0xAA), 3);
    const Bytes whole = UploadFrame(letter, 1, PhaseOnly, 0x1000, data);
    Bytes broken = whole;
    // Index 100 is data byte 90, behind the header, so the length field still promises 1024 bytes
    // and the receiver waits for one more.
    broken.erase(broken.begin() + 100);
    u.rig.link->ArriveAfterWrite(1, WithSum({0xAA, 'A', 1}));
    u.rig.link->ArriveAfterWrite(1, broken, 5);
    // The product sends the frame again after 2 s without an answer, and
    // on a network link when asked with 'N'.
    u.rig.link->ArriveAfterWrite(1, whole, 2005);
    // The serial line brings a second resend 2 s after the first. The network link gets its copy
    // only as the answer to an 'N', and only once.
    if (c.link == LinkSerial)
        u.rig.link->ArriveAfterWrite(1, whole, 4005);
    else
        u.rig.link->ReplyTo(WithSum({0xAA, 'N', 1}), whole, 5, 1);

    const int done = c.program ? u.rig.engine->ReadBack(1, 0x1000, 0x13FF, u.buffer.data(), &u.count)
                               : u.rig.engine->ReadParameters(&u.start, &u.end, u.buffer.data(), &u.count);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(u.rig.owner.errors.empty());
    EXPECT_EQ(u.count, 1024u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), u.buffer.begin()));
    const auto writes = u.rig.link->Writes();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.back().bytes, WithSum({0xAA, 'A', 1}));
    // The network link asked once; the serial link took the product's own resend.
    const bool asked = c.link == LinkTcp && c.program;
    // The request and the final 'A', with the 'N' between them when the network read-back asked
    // for the frame again.
    EXPECT_EQ(writes.size(), asked ? 3u : 2u);
    if (asked) EXPECT_EQ(writes[1].bytes, WithSum({0xAA, 'N', 1}));
}

INSTANTIATE_TEST_SUITE_P(Uploads, UploadLosingOneByte,
                         ::testing::Values(LostByteCase{"SerialReadBack", LinkSerial, true},
                                           LostByteCase{"SerialParameters", LinkSerial, false},
                                           LostByteCase{"NetworkReadBack", LinkTcp, true}),
                         [](const ::testing::TestParamInfo<LostByteCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(Uploads, ALineThatNeverFallsQuietStillEndsTheUpload)
{
    // After a broken frame the line keeps bringing noise every 5 ms: the
    // rest of the frame is never followed by quiet, yet every wait is bounded.
    UploadRig u(LinkSerial);
    // The checksum is wrong but the length is right, so the frame is complete when it is refused
    // and the noise falls into what comes after it.
    Bytes broken = UploadFrame('P', 1, PhaseOnly, 0, Image(64));
    broken.back() ^= 0xFF;
    u.rig.link->ArriveAfterWrite(1, WithSum({0xAA, 'A', 1}));
    u.rig.link->ArriveAfterWrite(1, broken, 5);
    // The noise lasts to 60 s of virtual time, well beyond the 25.5 s allowed below, so the upload
    // cannot end merely because the line went quiet.
    for (uint32_t ms = 10; ms < 60000; ms += 5) u.rig.link->ArriveAt(uint64_t(ms) * 1000u, {0x55});
    EXPECT_EQ(u.rig.engine->ReadBack(1, 0, 0x3F, u.buffer.data(), &u.count), 0);
    ASSERT_EQ(u.rig.owner.errors.size(), 1u);
    EXPECT_EQ(u.rig.owner.errors[0].errorCode, ErrTimeout);
    // Four waits of at most 5 s plus the longest answer, and a drain of at
    // most 0.1 s plus the longest answer.
    EXPECT_LE(u.rig.Seconds(), 4 * 6.08 + 1.18);
}

// The frames are complete and their checksums correct, so it is the phase alone that is refused,
// for read-back and parameter uploads alike.
TEST(Uploads, APhaseAboveThreeIsErrComm)
{
    UploadRig u(LinkSerial);
    u.rig.link->ArriveAfterWrite(1, WithSum({0xAA, 'A', 1}));
    u.rig.link->ArriveAfterWrite(1, UploadFrame('P', 1, 5, 0, Image(16)), 5);
    EXPECT_EQ(u.rig.engine->ReadBack(1, 0, 0xF, u.buffer.data(), &u.count), 0);
    ASSERT_EQ(u.rig.owner.errors.size(), 1u);
    EXPECT_EQ(u.rig.owner.errors[0].errorCode, ErrComm);

    UploadRig p(LinkTcp);
    p.rig.link->ArriveAfterWrite(1, WithSum({0xAA, 'A', 1}));
    p.rig.link->ArriveAfterWrite(1, UploadFrame('D', 1, 5, 0, Image(16)), 5);
    EXPECT_EQ(p.rig.engine->ReadParameters(&p.start, &p.end, p.buffer.data(), &p.count), 0);
    ASSERT_EQ(p.rig.owner.errors.size(), 1u);
    EXPECT_EQ(p.rig.owner.errors[0].errorCode, ErrComm);
    EXPECT_EQ(p.rig.owner.errors[0].step, StepReceiveBackup);
}

// The request itself is acknowledged and the error comes where the data should be. The fourth byte
// of the 'E' frame is the code that LastTargetError returns.
TEST(Uploads, AnErrorFrameInsteadOfDataIsErrTarget)
{
    UploadRig u(LinkSerial);
    u.rig.link->ArriveAfterWrite(1, WithSum({0xAA, 'A', 3}));
    u.rig.link->ArriveAfterWrite(1, WithSum({0xAA, 'E', 3, 0xE2}), 5);
    EXPECT_EQ(u.rig.engine->ReadBack(3, 0, 0xFF, u.buffer.data(), &u.count), 0);
    ASSERT_EQ(u.rig.owner.errors.size(), 1u);
    EXPECT_EQ(u.rig.owner.errors[0].errorCode, ErrTarget);
    EXPECT_EQ(u.rig.engine->LastTargetError(), 0xE2);
}

// The limit follows from the target's block size: 256 data bytes plus the 11 of header and
// checksum.
TEST(Uploads, AFrameCutAtTheReceiveLimitIsRefused)
{
    // A small-block target sending a 300-byte frame: 267 bytes are read, the
    // checksum is never reached, and nothing of it is stored.
    UploadRig u(LinkSerial);
    u.rig.link->ArriveAfterWrite(1, WithSum({0xAA, 'A', 3}));
    u.rig.link->ArriveAfterWrite(1, UploadFrame('P', 3, PhaseOnly, 0, Image(300)), 5);
    EXPECT_EQ(u.rig.engine->ReadBack(3, 0, 0x12B, u.buffer.data(), &u.count), 0);
    EXPECT_EQ(u.count, 0u);
    // Zero means cleared and then left alone; the first byte of the pattern is 3 and would show
    // here if the cut frame had been stored.
    EXPECT_EQ(u.buffer[0], 0);
    ASSERT_EQ(u.rig.owner.errors.size(), 1u);
    EXPECT_EQ(u.rig.owner.errors[0].errorCode, ErrComm);
}

// StoreDataFrame works on the frame that ReceiveFrame took last, so each store is preceded by a
// receive. The 16 bytes beyond MaxImageSize are there to show an overrun.
TEST(StoreDataFrame, PlacesFramesBackToBackAndStopsAtTheBufferEnd)
{
    CEngineRig rig(LinkSerial);
    Bytes buffer(MaxImageSize + 16, 0xEE);
    rig.link->ArriveAt(0, UploadFrame('P', 1, PhaseMiddle, 0x9999, Image(1024)));
    ASSERT_EQ(rig.engine->ReceiveFrame(1, 1), RxProgram);
    // Leaves room for 100 of the 1024 bytes. The copy stops after pattern byte 99 and still
    // reports success. The place comes from count, not from the frame's address 0x9999.
    uint32_t count = MaxImageSize - 100;
    EXPECT_EQ(rig.engine->StoreDataFrame(buffer.data(), &count), 1);
    EXPECT_EQ(count, MaxImageSize);
    EXPECT_EQ(buffer[MaxImageSize - 1], Image(1024)[99]);
    EXPECT_EQ(buffer[MaxImageSize], 0xEE);  // nothing past the 2 MiB

    // The clock may have moved during the first receive, so the next frame is placed at the
    // current time.
    rig.link->ArriveAt(rig.clock.NowMicros(), UploadFrame('P', 1, PhaseFirst, 0x9999, Image(8)));
    ASSERT_EQ(rig.engine->ReceiveFrame(1, 1), RxProgram);
    EXPECT_EQ(rig.engine->StoreDataFrame(buffer.data(), &count), 1);
    EXPECT_EQ(count, 8u);  // a first frame starts the buffer again
    const DataFrameInfo info = rig.engine->DataFrameHeader();
    EXPECT_EQ(info.address, 0x9999u);
    // The address of the last byte: 0x9999 + 8 - 1.
    EXPECT_EQ(info.lastAddress, 0x99A0u);
    EXPECT_EQ(info.length, 8u);

    rig.link->ArriveAt(rig.clock.NowMicros(), WithSum({0xAA, 'A', 1}));
    ASSERT_EQ(rig.engine->ReceiveFrame(1, 1), RxAck);
    // The last frame received is now an acknowledgement, which holds no data: the store returns 0
    // and leaves count as it was.
    EXPECT_EQ(rig.engine->StoreDataFrame(buffer.data(), &count), 0);
    EXPECT_EQ(count, 8u);
}

}  // namespace
