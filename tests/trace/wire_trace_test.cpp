// The wire trace: frames, text lines and datagrams become one decoded line
// each, however the bytes were split by the system's reads; the file is
// private and never reached through a link.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/private_file.h"
#include "link/trace_format.h"
#include "update/wire_trace.h"

using ::testing::HasSubstr;

namespace {

// Feeds bytes and events into a trace that writes to a private file, then checks the lines found
// there; the decoders, the line parser and the creation of the file are also tested directly. The
// fixture gives a test its own folder and a virtual clock, so the times in the lines are exactly
// what the feed advanced. Its Trace helper creates the file, runs the feed, ends the trace and
// only then reads the lines back. One test sends such lines through the parser again, which ties
// the written format to the one that is read.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A last line without a newline still counts, while a newline at the very end adds no empty entry.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

class WireTraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process ID and test name together keep tests that run side by side out of each other's
        // folder; the removal below clears what an earlier process with the same ID may have left.
        folder = std::filesystem::temp_directory_path() / ("wire-trace-" + std::to_string(::getpid()) + "-" +
                                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        path = (folder / "trace.txt").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Feeds the calls to a trace and returns its lines.
    template <typename Feed>
    std::vector<std::string> Trace(Feed feed, uint8_t slots = 3)
    {
        std::string error;
        const int fd = CreatePrivateFile(path, error);
        // EXPECT rather than ASSERT, which does not compile in a function that returns a value.
        EXPECT_GE(fd, 0) << error;
        {
            // The trace has a scope of its own because it holds back bytes that are not yet a
            // whole unit or not yet written out; the file is read only after its end.
            CWireTrace trace(fd, clock);
            // The length of an 'I' answer depends on the slot count (30 bytes for 3), so the count
            // has to be set before bytes are fed.
            trace.SetInfoSlotCount(slots);
            feed(trace);
        }
        // Every trace begins with the head of its format; the lines follow.
        std::vector<std::string> lines = Lines(Slurp(path));
        EXPECT_FALSE(lines.empty());
        if (lines.empty()) return lines;
        EXPECT_EQ(lines[0], "# kestrune wire trace 2");
        lines.erase(lines.begin());
        return lines;
    }

    std::filesystem::path folder;
    std::string path;
    CVirtualClock clock;
};

struct DecodeCase {
    std::vector<uint8_t> bytes;
    TraceDirection direction;
    const char* decoded;
};

TEST(WireTraceDecode, FramesAreNamedByTheirFields)
{
    // The last byte of a binary frame is the low byte of the sum of those before it: AA + 41 + 01
    // = EC, so the same frame ending in ED is named with its checksum wrong. Lengths and addresses
    // come high byte first, so 00 01 04 00 reads as 0x010400.
    const DecodeCase cases[] = {
        {{0xAA, 0x4C, 0x02, 0x00, 0x02, 0x05, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x7D}, TraceDirection::Sent,
         "02 'L' area 0 ver 0x0205 0x008000..0x00FFFF"},
        {{0xAA, 0x58, 0x01, 0x02, 0x00, 0x05}, TraceDirection::Sent, "01 'X' to 02 link 0"},
        {{0xAA, 0x55, 0x01, 0x04, 0x00, 0x04}, TraceDirection::Sent, "01 'U' baud 4 (115200 bps)"},
        {{0xAA, 0x41, 0x01, 0xEC}, TraceDirection::Received, "01 'A'"},
        {{0xAA, 0x41, 0x01, 0xED}, TraceDirection::Received, "01 'A' (checksum wrong)"},
        {{0xAA, 0x45, 0x03, 0xE8, 0xDA}, TraceDirection::Received, "03 'E' code 0xE8"},
        {{0xAA, 0x50, 0x01, 0x03, 0x00, 0x01, 0x00, 0x01, 0x04, 0x00, 0x5A, 0x5E}, TraceDirection::Sent,
         "01 'P' phase 3 0x010400 +1"},
        {{'R', 'B', 'S', 'T', 'A', 'R', 'T', '\r'}, TraceDirection::Received, "\"RBSTART\\r\""},
    };
    for (const DecodeCase& c : cases)
        EXPECT_EQ(DecodeFrame(c.bytes.data(), uint32_t(c.bytes.size()), c.direction), c.decoded) << c.decoded;
}

TEST(WireTraceDecode, TftpPacketsByOpcode)
{
    const std::vector<uint8_t> request{0, 2, 'N', 'E', 'T', '_', '0', '1', '0', '4', '.', 'b', 'c', 'd', 0,
                                       'o', 'c', 't', 'e', 't', 0};
    EXPECT_EQ(DecodeTftp(request.data(), uint32_t(request.size())), "WRQ \"NET_0104.bcd\" octet");
    // Block number 01 02 is 1 * 256 + 2 = 258. The resize keeps these four bytes and adds 512 of
    // data, the only part the decoded length counts.
    std::vector<uint8_t> data{0, 3, 0x01, 0x02};
    data.resize(4 + 512, 0x55);
    EXPECT_EQ(DecodeTftp(data.data(), uint32_t(data.size())), "DATA 258 +512");
    const std::vector<uint8_t> ack{0, 4, 0, 7};
    EXPECT_EQ(DecodeTftp(ack.data(), 4), "ACK 7");
    const std::vector<uint8_t> error{0, 5, 0, 5, 'U', 'n', 'k', 0};
    EXPECT_EQ(DecodeTftp(error.data(), uint32_t(error.size())), "ERROR 5 \"Unk\"");
}

TEST_F(WireTraceTest, ReceivedFramesSplitAcrossReadsAreOneLineEach)
{
    // An 'A', then a 3-slot 'I' answer (30 bytes) split over three reads.
    std::vector<uint8_t> info(30, 0);
    info[0] = 0xAA;
    info[1] = 'I';
    info[2] = 1;
    // The lowest of the four code bytes at index 3 to 6, hence the decoded 0x00000009.
    info[6] = 9;
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < info.size(); ++i) sum += info[i];
    info.back() = uint8_t(sum);
    // The first read ends inside the answer, with 4 bytes of 'A' and 5 of 'I'. The later reads
    // bring 10 and 15 more, 5 + 10 + 15 = 30, so the trace has to keep the piece until the frame
    // is whole.
    std::vector<uint8_t> first{0xAA, 0x41, 0x01, 0xEC};
    first.insert(first.end(), info.begin(), info.begin() + 5);

    const auto lines = Trace([&](CWireTrace& trace) {
        const uint8_t request[] = {0xAA, 0x49, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0xF4};
        trace.LinkBytes(TraceChannel::Tcp, 5000, TraceDirection::Sent, request, sizeof request);
        clock.AdvanceMicros(1500);
        trace.LinkBytes(TraceChannel::Tcp, 5000, TraceDirection::Received, first.data(), uint32_t(first.size()));
        clock.AdvanceMicros(100);
        trace.LinkBytes(TraceChannel::Tcp, 5000, TraceDirection::Received, info.data() + 5, 10);
        trace.LinkBytes(TraceChannel::Tcp, 5000, TraceDirection::Received, info.data() + 15, 15);
    });
    ASSERT_EQ(lines.size(), 3u);
    // E2 86 92 is the UTF-8 right arrow for sent bytes, E2 86 90 the left arrow for received ones.
    // The clock stood at 0 here and at 1500 microseconds for the next line.
    EXPECT_THAT(lines[0], HasSubstr("0.000000 frame:5000   \xE2\x86\x92 01 'I' 0x000000..0x000000  [12] AA 49 01"));
    EXPECT_THAT(lines[1], HasSubstr("0.001500 frame:5000   \xE2\x86\x90 01 'A'  [4] AA 41 01 EC |.A..|"));
    EXPECT_THAT(lines[2], HasSubstr("\xE2\x86\x90 01 'I' code 0x00000009  [30] AA 49 01 00 00 00 09"));
}

TEST_F(WireTraceTest, SerialTextLinesThenFramesAndAnUnfinishedTail)
{
    const auto lines = Trace([&](CWireTrace& trace) {
        trace.LinkEvent(TraceChannel::Serial, 0, "open COM1 (/dev/pts/9) 9600 bps 8N1");
        const uint8_t command[] = {'R', 'B', 'U', 'P', 'D', 'A', 'T', 'E', '\r'};
        trace.LinkBytes(TraceChannel::Serial, 0, TraceDirection::Sent, command, sizeof command);
        // The answer in two reads, then the product's first frame and two bytes of another.
        const uint8_t a[] = {'R', 'B', 'S', 'T'};
        // This read finishes the text at its carriage return, brings a whole 'C' frame and starts
        // another. Event, command, answer, frame and tail make the five lines expected.
        const uint8_t b[] = {'A', 'R', 'T', '\r', 0xAA, 0x43, 0x01, 0xEE, 0xAA, 0x41};
        trace.LinkBytes(TraceChannel::Serial, 0, TraceDirection::Received, a, sizeof a);
        trace.LinkBytes(TraceChannel::Serial, 0, TraceDirection::Received, b, sizeof b);
    });
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_THAT(lines[0], HasSubstr("serial       * open COM1 (/dev/pts/9) 9600 bps 8N1"));
    EXPECT_THAT(lines[1], HasSubstr("\xE2\x86\x92 \"RBUPDATE\\r\"  [9]"));
    EXPECT_THAT(lines[2], HasSubstr("\xE2\x86\x90 \"RBSTART\\r\"  [8] 52 42 53 54 41 52 54 0D |RBSTART.|"));
    EXPECT_THAT(lines[3], HasSubstr("\xE2\x86\x90 01 'C'  [4] AA 43 01 EE"));
    // Nothing is lost at the end: the cut frame is shown as it came.
    EXPECT_THAT(lines[4], HasSubstr("[2] AA 41 |.A|"));
}

TEST_F(WireTraceTest, EveryByteOfALongTransferIsInTheTrace)
{
    // 10 header bytes, 1024 of data and 1 checksum byte. The 0x04 at index 4 is the high byte of
    // the length, 0x0400 = 1024.
    std::vector<uint8_t> frame(1035);
    frame[0] = 0xAA;
    frame[1] = 'P';
    frame[2] = 1;
    frame[3] = 2;
    frame[4] = 0x04;
    for (size_t i = 10; i + 1 < frame.size(); ++i) frame[i] = uint8_t(i * 7);
    const int frames = 600;  // more than one write-out of the buffer
    const auto lines = Trace([&](CWireTrace& trace) {
        for (int i = 0; i < frames; ++i) trace.LinkBytes(TraceChannel::Tcp, 5000, TraceDirection::Sent, frame.data(), 1035);
    });
    ASSERT_EQ(lines.size(), size_t(frames));
    EXPECT_THAT(lines.back(), HasSubstr("01 'P' phase 2 0x000000 +1024"));
    // Steps over the 7 characters of the length itself, to the first hex digit.
    const size_t hex = lines.back().find("[1035] ") + 7;
    // Two digits and a space per byte, then one character per byte between two bars: 3105 + 1035 +
    // 2 = 4142. A dump cut short would miss this.
    EXPECT_EQ(lines.back().size() - hex, 1035u * 3 + 1035 + 2);
}

TEST_F(WireTraceTest, TheFileIsPrivateAndNeverReachedThroughALink)
{
    std::string error;
    int fd = CreatePrivateFile(path, error);
    ASSERT_GE(fd, 0) << error;
    ::close(fd);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits; what is left is read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // An own file of that name is emptied and made private again.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    { std::ofstream(path) << "old run"; }
    // Opening a file that exists leaves its mode alone, so the call has to take back 0644 as well
    // as empty the old text.
    fd = CreatePrivateFile(path, error);
    ASSERT_GE(fd, 0) << error;
    ::close(fd);
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A link is refused, and what it points at stays as it was.
    const std::string target = (folder / "elsewhere").string();
    { std::ofstream(target) << "keep"; }
    const std::string link = (folder / "link.txt").string();
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(CreatePrivateFile(link, error), -1);
    EXPECT_THAT(error, HasSubstr("link.txt: is a symbolic link"));
    EXPECT_EQ(Slurp(target), "keep");

    // So is a hard link: emptying it would empty the other file too.
    const std::string hardLink = (folder / "hard.txt").string();
    ASSERT_EQ(::link(target.c_str(), hardLink.c_str()), 0);
    EXPECT_EQ(CreatePrivateFile(hardLink, error), -1);
    EXPECT_EQ(error, hardLink + ": has 2 names (a hard link to another file); remove it");
    EXPECT_EQ(Slurp(target), "keep");

    EXPECT_EQ(CreatePrivateFile(folder.string(), error), -1);
    // A missing parent folder is an error, not something the call creates.
    EXPECT_EQ(CreatePrivateFile((folder / "no" / "such").string(), error), -1);
    EXPECT_THAT(error, HasSubstr("No such file or directory"));
}

TEST_F(WireTraceTest, EveryByteEveryDirectionAndEveryEventReadsBack)
{
    // What a replay needs: the bytes of each unit both ways, its channel and time, and the events.
    std::vector<uint8_t> block(1035, 0);
    block[0] = 0xAA;
    block[1] = 'P';
    block[4] = 0x04;
    // 13 is odd, so 256 steps in a row pass through all 256 byte values.
    for (size_t i = 10; i < block.size(); ++i) block[i] = uint8_t(i * 13);  // every byte value, "  [" included
    // Comes back as two records: the line ends at its newline, and the prompt sign after it stands
    // alone.
    const uint8_t prompt[] = {'\r', '\n', '>'};
    const uint8_t ack[] = {0, 4, 0, 1};
    // The text itself holds what looks like the start of a byte dump, which the parser must not
    // take for the real one.
    const uint8_t text[] = {'a', ' ', ' ', '[', '1', ']', ' ', '|', '\r'};
    const auto lines = Trace([&](CWireTrace& trace) {
        trace.LinkEvent(TraceChannel::Tcp, 5001, "connected to 127.0.0.2");
        clock.AdvanceMicros(7);
        trace.LinkBytes(TraceChannel::Tcp, 5001, TraceDirection::Sent, text, sizeof text);
        trace.LinkBytes(TraceChannel::Tcp, 5001, TraceDirection::Received, prompt, sizeof prompt);
        clock.AdvanceMicros(2000000);
        trace.LinkBytes(TraceChannel::Tcp, 5000, TraceDirection::Sent, block.data(), uint32_t(block.size()));
        trace.LinkBytes(TraceChannel::Udp, 40000, TraceDirection::Received, ack, sizeof ack);
        trace.LinkEvent(TraceChannel::Tcp, 5001, std::string(TraceClosedByProduct));
        // A raw newline would let the event text start a line of its own; written as \x0A it stays
        // inside the one record.
        trace.LinkEvent(TraceChannel::Tool, 0, std::string(TraceStopRequested) + "\nforged line");
    });
    struct Expected {
        TraceRecord::Kind mark;
        const char* channel;
        uint64_t micros;
        std::vector<uint8_t> bytes;
        const char* text;
    };
    // Times are the clock's running sum, 7 and then 7 + 2000000. The channel name comes from kind
    // and port: TCP 5000 is frame, TCP 5001 is module, UDP is tftp, and the tool has no port.
    const Expected expected[] = {
        {TraceRecord::Event, "module:5001", 0, {}, "connected to 127.0.0.2"},
        {TraceRecord::Sent, "module:5001", 7, {text, text + sizeof text}, nullptr},
        {TraceRecord::Received, "module:5001", 7, {'\r', '\n'}, nullptr},
        {TraceRecord::Received, "module:5001", 7, {'>'}, nullptr},
        {TraceRecord::Sent, "frame:5000", 2000007, block, nullptr},
        {TraceRecord::Received, "tftp:40000", 2000007, {ack, ack + sizeof ack}, "ACK 1"},
        {TraceRecord::Event, "module:5001", 2000007, {}, "closed by the product"},
        {TraceRecord::Event, "tool", 2000007, {}, "stop requested\\x0Aforged line"},
    };
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i) {
        TraceRecord record;
        std::string error;
        ASSERT_EQ(ParseTraceLine(lines[i], record, error), 1) << lines[i] << ": " << error;
        EXPECT_EQ(record.mark, expected[i].mark) << lines[i];
        EXPECT_EQ(record.channel, expected[i].channel) << lines[i];
        EXPECT_EQ(record.micros, expected[i].micros) << lines[i];
        EXPECT_EQ(record.bytes, expected[i].bytes) << lines[i];
        if (expected[i].text) EXPECT_EQ(record.text, expected[i].text) << lines[i];
    }
}

TEST(WireTraceRead, AWrongOrCutLineIsRefusedWithWhatIsWrong)
{
    struct Case {
        const char* line;
        const char* what;
    };
    // A null what marks the one line that must parse. The others show what is refused: a byte
    // missing under [4], a text column one short, a digit that is not hex, no dump at all, a time
    // without six decimals, port 0, and bytes on a channel that carries only events.
    const Case cases[] = {
        {"     5.006790 frame:5000   \xE2\x86\x90 01 'A'  [4] AA 41 01 EC |.A..|", nullptr},
        {"     5.006790 frame:5000   \xE2\x86\x90 01 'A'  [4] AA 41 01 |.A..|", "its bytes are cut or malformed"},
        {"     5.006790 frame:5000   \xE2\x86\x90 01 'A'  [4] AA 41 01 EC |.A.", "its bytes are cut or malformed"},
        {"     5.006790 frame:5000   \xE2\x86\x90 01 'A'  [4] AA 41 0G EC |.A..|", "its bytes are cut or malformed"},
        {"     5.006790 frame:5000   \xE2\x86\x90 01 'A'", "its bytes are cut or malformed"},
        {"     5.00679 frame:5000   * closed", "no time"},
        {"frame:5000   * closed", "no time"},
        {"     5.006790 disk:1   * closed", "no channel"},
        {"     5.006790 frame:0   * closed", "no channel"},
        {"     5.006790 frame:5000   > closed", "no direction"},
        {"     5.006790 frame:5000   *", "an event without its text"},
        {"     5.006790 tool         \xE2\x86\x92 \"x\"  [1] 78 |x|", "bytes on the tool's own channel"},
    };
    for (const Case& c : cases) {
        TraceRecord record;
        std::string error;
        const int read = ParseTraceLine(c.line, record, error);
        if (!c.what) {
            EXPECT_EQ(read, 1) << c.line << ": " << error;
            continue;
        }
        EXPECT_EQ(read, 0) << c.line;
        EXPECT_THAT(error, HasSubstr(c.what)) << c.line;
    }
    EXPECT_EQ(TraceHeadVersion("# kestrune wire trace 2"), 2);
    // A head whose version is not a number gives 0.
    EXPECT_EQ(TraceHeadVersion("# kestrune wire trace two"), 0);
}

}  // namespace
