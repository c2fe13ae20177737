// Whole transfers: the write request, the split into DATA blocks and the
// progress shown per block.
#include <cstring>

#include "report/error_codes.h"
#include "tftp_fixture.h"

using namespace fake_tftp;

namespace {

// Sends whole files through a TFTP session over a fake socket and compares the packets that went
// out, and the progress its owner was told, with what the file size demands. One test runs once
// per table row, a row holding the blocks, percentages and byte counts expected for one size; the
// others look at the largest image, the status texts, the port and a session without owner. They
// share the fixture's session, socket and owner, whose records pile up across sends until a test
// clears them. AnswerEverything has to come before SendFile, or the request stays unanswered.
std::vector<uint8_t> WriteRequest(const std::string& name)
{
    // Opcode 2 in network byte order; name and mode follow, each closed by a zero byte.
    // NET_0123.bcd gives 2 + 12 + 1 + 5 + 1 = 21 bytes.
    std::vector<uint8_t> packet{0x00, 0x02};
    packet.insert(packet.end(), name.begin(), name.end());
    packet.push_back(0x00);
    for (char c : std::string("octet")) packet.push_back(uint8_t(c));
    packet.push_back(0x00);
    return packet;
}

struct SplitCase {
    uint32_t size;
    std::vector<uint32_t> blockSizes;
    // One entry per DATA block, rounded down: 512 of 1000 bytes is 51.2, shown as 51.
    std::vector<int> percents;
    std::vector<uint64_t> bytesSaid;  // the byte counts of the transfer, as acknowledged
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.size << " bytes"; }


class BlockSplit : public TftpSessionTest, public ::testing::WithParamInterface<SplitCase> {};

}  // namespace

TEST_P(BlockSplit, SendsNumberedBlocksAndShowsTheirPercentages)
{
    const SplitCase& c = GetParam();
    AnswerEverything();
    std::vector<uint8_t> image = Pattern(c.size);

    ASSERT_EQ(1, session->SendFile(9, 3, "NET_0123.bcd", image.data(), c.size));

    ASSERT_GE(socket->sent.size(), 1u);
    EXPECT_EQ(WriteRequest("NET_0123.bcd"), socket->sent[0].bytes);
    EXPECT_EQ(ServerPort, socket->sent[0].port);

    std::vector<fake_tftp::Sent> data = DataSent();
    ASSERT_EQ(c.blockSizes.size(), data.size());
    std::vector<uint8_t> received;
    for (size_t i = 0; i < data.size(); ++i) {
        // Numbers start at 1, because block 0 is the acknowledgement of the write request.
        EXPECT_EQ(i + 1, DataBlock(data[i].bytes)) << "block " << i;
        // Four header bytes come before the data: opcode and block number, two bytes each.
        EXPECT_EQ(c.blockSizes[i] + 4, data[i].bytes.size()) << "block " << i;
        EXPECT_EQ(ModulePort, data[i].port) << "DATA goes to the transfer ID";
        received.insert(received.end(), data[i].bytes.begin() + 4, data[i].bytes.end());
    }
    EXPECT_EQ(image, received);

    // The write request shows 0, then every block its share of the file.
    ASSERT_EQ(c.percents.size() + 1, owner.shown.size());
    EXPECT_EQ(0, owner.shown[0].percent);
    for (size_t i = 0; i < c.percents.size(); ++i) {
        EXPECT_EQ(c.percents[i], owner.shown[i + 1].percent) << "block " << i + 1;
        EXPECT_EQ(1, owner.shown[i + 1].showBar);
        EXPECT_EQ(9, owner.shown[i + 1].targetId);
    }
    EXPECT_TRUE(owner.reports.empty());
    std::vector<uint64_t> said;
    for (const TransferSaid& t : owner.transfers) {
        EXPECT_EQ(9, t.targetId);
        EXPECT_EQ(RunActivity::Updating, t.activity);
        EXPECT_EQ(c.size, t.total);
        said.push_back(t.done);
    }
    EXPECT_EQ(c.bytesSaid, said);
}

// A block shorter than 512 bytes ends a transfer, so a multiple of 512 needs an empty one behind
// it: 1024 gives 512, 512, 0, while 511 ends with its only block.
INSTANTIATE_TEST_SUITE_P(Sizes, BlockSplit,
                         ::testing::Values(SplitCase{1000, {512, 488}, {51, 100}, {512, 1000}},
                                           // The closing empty block adds nothing to say.
                                           SplitCase{1024, {512, 512, 0}, {50, 100, 100}, {512, 1024}},
                                           SplitCase{512, {512, 0}, {100, 100}, {512}},
                                           SplitCase{511, {511}, {100}, {511}},
                                           SplitCase{1, {1}, {100}, {1}},
                                           // An empty file is one empty block, all sent.
                                           SplitCase{0, {0}, {100}, {}}));

// The first 512 bytes are 0 % of 2097152, so that count is followed by one per whole percent. 40
// blocks are still 0 %; 41 blocks (20992 bytes) are the first to reach 1 %.
TEST_F(TftpSessionTest, ALargeImageSaysItsBytesAtEachWholePercent)
{
    AnswerEverything();
    std::vector<uint8_t> image = Pattern(2097152);
    ASSERT_EQ(1, session->SendFile(9, 3, "NET_0123.bcd", image.data(), uint32_t(image.size())));
    // 4096 full blocks and the closing empty one: 101 counts (1 % to 100 %, and the first block).
    ASSERT_EQ(owner.transfers.size(), 101u);
    EXPECT_EQ(owner.transfers.front().done, 512u);
    EXPECT_EQ(owner.transfers.back().done, 2097152u);
    for (size_t i = 1; i < owner.transfers.size(); ++i)
        EXPECT_EQ(owner.transfers[i].done * 100 / 2097152, owner.transfers[i - 1].done * 100 / 2097152 + 1) << i;
}

TEST_F(TftpSessionTest, LargestImageNeeds4097Blocks)
{
    AnswerEverything();
    std::vector<uint8_t> image = Pattern(2097152);
    ASSERT_EQ(1, session->SendFile(9, 2, "NET_0123.bcd", image.data(), uint32_t(image.size())));
    std::vector<fake_tftp::Sent> data = DataSent();
    ASSERT_EQ(4097u, data.size());
    EXPECT_EQ(4097, DataBlock(data.back().bytes));
    EXPECT_EQ(4u, data.back().bytes.size());
    // Index 4095 holds block 4096, the last one with data; it has to carry the image's final 512
    // bytes.
    EXPECT_EQ(0, std::memcmp(data[4095].bytes.data() + 4, image.data() + 4095 * 512, 512));
}

TEST_F(TftpSessionTest, StatusTextFollowsTheImageKind)
{
    struct KindText {
        uint8_t kind;
        const char* text;
    } const cases[] = {
        {1, "Updating(bootloader)..."}, {2, "Updating(image + cne)..."}, {3, "Updating(image)..."},
        {0, "Updating..."},             {4, "Updating..."},
    };
    AnswerEverything();
    uint8_t byte = 0x5A;
    for (const KindText& c : cases) {
        // Emptied so that a pass counts only its own two entries, one for the request and one for
        // the single block.
        owner.shown.clear();
        ASSERT_EQ(1, session->Open("192.168.0.1"));
        ASSERT_EQ(1, session->SendFile(9, c.kind, "F", &byte, 1));
        ASSERT_EQ(2u, owner.shown.size());
        EXPECT_EQ(c.text, owner.shown[0].text) << int(c.kind);
        EXPECT_EQ(c.text, owner.shown[1].text) << int(c.kind);
    }
}

TEST_F(TftpSessionTest, EveryOpenStartsAtTheServerPortAgain)
{
    AnswerEverything();
    uint8_t byte = 1;
    ASSERT_EQ(1, session->SendFile(9, 3, "A", &byte, 1));
    session->Close();
    ASSERT_EQ(1, session->Open("192.168.0.1"));
    // Emptied so that sent[0] is the second transfer's write request, which must not go to the
    // port the first one learned.
    socket->sent.clear();
    ASSERT_EQ(1, session->SendFile(9, 3, "B", &byte, 1));
    EXPECT_EQ(ServerPort, socket->sent[0].port);
}

TEST_F(TftpSessionTest, NothingShownOrReportedWithoutOwner)
{
    // The fixture's owner object lives on and is only detached, so its empty lists show that
    // nothing reached it.
    session->SetOwner(nullptr);
    uint8_t byte = 1;
    EXPECT_EQ(0, session->SendFile(9, 3, "A", &byte, 1));   // nobody answers
    EXPECT_TRUE(owner.shown.empty());
    EXPECT_TRUE(owner.reports.empty());
}
