// Recorded runs replayed against today's tool: kestrune-sim --replay plays
// the product's side of each trace in tests/traces, kestrune-cli runs with
// the run's options, and both must end as the recorded run did. A tool that
// departs from a trace is named at the line where it departs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e_support.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string Traces = KESTRUNE_SOURCE_DIR "/tests/traces/";
const std::string DemoPackage = KESTRUNE_BUILD_DIR "/demo/KPLZ_MDX770RQ_R0039.bin";
const std::string Sim = KESTRUNE_BUILD_DIR "/tools/sim/kestrune-sim";
const std::string Cli = KESTRUNE_BUILD_DIR "/src/app/cli/kestrune-cli";

// One line of tests/traces/runs.
struct RecordedRun {
    std::string name;
    int status = 0;
    bool serial = false;
    std::string tool;
    bool stopped = false;
    int index = 0;  // its line among the runs: its own loopback address
};

std::string Trimmed(const std::string& text)
{
    const size_t from = text.find_first_not_of(' ');
    const size_t to = text.find_last_not_of(' ');
    return from == std::string::npos ? "" : text.substr(from, to - from + 1);
}

std::vector<RecordedRun> RecordedRuns()
{
    std::vector<RecordedRun> runs;
    std::ifstream in(Traces + "runs");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream head(line.substr(0, line.find('|')));
        RecordedRun run;
        run.index = int(runs.size());
        std::string link;
        head >> run.name >> run.status >> link;
        run.serial = link == "rs232c";
        run.tool = Trimmed(line.substr(line.rfind('|') + 1));
        const std::string stop = " stop";
        if (run.tool.size() > stop.size() && run.tool.compare(run.tool.size() - stop.size(), stop.size(), stop) == 0) {
            run.stopped = true;
            run.tool.resize(run.tool.size() - stop.size());
        }
        runs.push_back(run);
    }
    return runs;
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// kestrune-sim --replay, started and ready (false when it refused to start).
bool StartReplay(ChildProcess& replay, const TestHome& home, const std::string& trace, const std::string& address,
                 const std::vector<std::string>& options = {})
{
    std::vector<std::string> argv{Sim, "--replay", trace, "--transcript", home.File("transcript.txt")};
    if (address.empty())
        argv.insert(argv.end(), {"--link", home.File("com1")});
    else
        argv.insert(argv.end(), {"--address", address});
    argv.insert(argv.end(), options.begin(), options.end());
    if (!replay.Start(argv, home.Path(), {}, home.File("replay.txt"))) return false;
    for (int k = 0; k < 500; ++k) {
        if (ReadWholeFile(home.File("replay.txt")).find("ready") != std::string::npos) return true;
        if (!replay.Running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool StartTool(ChildProcess& cli, const TestHome& home, const RecordedRun& run, const std::string& address,
               const std::string& package)
{
    std::vector<std::string> argv{Cli, "--package", package};
    if (run.serial)
        argv.insert(argv.end(), {"--link", "rs232c", "--port", "COM1"});
    else
        argv.insert(argv.end(), {"--link", "ethernet", "--ip", address});
    for (const std::string& word : Words(run.tool)) argv.push_back(word);
    return cli.Start(argv, home.Path(), {"KESTRUNE_HOME=" + home.Path(), "KESTRUNE_COM1=" + home.File("com1")},
                     home.File("cli.txt"));
}

// A look at a port, as a readiness probe or a supervisor takes: a
// connection that sends nothing. The descriptor, or -1.
int Look(const std::string& address, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return fd;
    ::close(fd);
    return -1;
}

// The line number of the first line of a file that holds text, 0 for none.
size_t LineOf(const std::string& path, const std::string& text)
{
    std::ifstream in(path);
    size_t number = 0;
    for (std::string line; std::getline(in, line);)
        if (++number, line.find(text) != std::string::npos) return number;
    return 0;
}

RecordedRun RunNamed(const std::string& name)
{
    for (const RecordedRun& run : RecordedRuns())
        if (run.name == name) return run;
    return {};
}

class ReplayedRun : public ::testing::TestWithParam<RecordedRun> {};

TEST_P(ReplayedRun, TheToolEndsAsInTheRecordedRunAndFollowsTheTraceToItsEnd)
{
    const RecordedRun& run = GetParam();
    TestHome home;
    // 127.0.41.N belongs to the cut matrix; the replays have 127.0.47.N of their own.
    const std::string address = run.serial ? "" : "127.0.47." + std::to_string(10 + run.index);
    ChildProcess replay;
    ASSERT_TRUE(StartReplay(replay, home, Traces + run.name + ".trace", address)) << ReadWholeFile(home.File("replay.txt"));
    // Looks at the port before the run are no part of it: one that closes
    // at once, and one that stays open without a byte through the run.
    int held = -1;
    if (!run.serial) {
        const int probe = Look(address, 23);
        EXPECT_GE(probe, 0);
        ::close(probe);
        held = Look(address, 23);
        EXPECT_GE(held, 0);
    }
    ChildProcess cli;
    ASSERT_TRUE(StartTool(cli, home, run, address, DemoPackage));
    if (run.stopped) {
        // The operator stopped the recorded run here: so does this one.
        ASSERT_TRUE(WaitForFileText(home.File("replay.txt"), "stop requested at", 120))
            << ReadWholeFile(home.File("replay.txt"));
        cli.Signal(SIGINT);
    }
    const int status = cli.Wait(300);
    const int replayed = replay.Wait(60);
    if (held >= 0) ::close(held);
    const std::string tool = ReadWholeFile(home.File("cli.txt"));
    const std::string product = ReadWholeFile(home.File("replay.txt"));
    EXPECT_EQ(status, run.status) << tool << product;
    EXPECT_EQ(replayed, 0) << product << tool;
    EXPECT_THAT(product, HasSubstr("replay complete: the tool followed"));
    EXPECT_THAT(product, Not(HasSubstr("departs")));
}

INSTANTIATE_TEST_SUITE_P(Traces, ReplayedRun, ::testing::ValuesIn(RecordedRuns()),
                         [](const ::testing::TestParamInfo<RecordedRun>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

TEST(Replay, ARunOfAnotherPackageDepartsAtTheFirstDataFrame)
{
    TestHome home;
    // The demo package with another image of MAIN, of the same size.
    std::filesystem::copy(KESTRUNE_SOURCE_DIR "/examples/demo/images", home.File("images"));
    const auto size = std::filesystem::file_size(home.File("images/main.bin"));
    ASSERT_TRUE(WriteBytes(home.File("images/main.bin"), PatternBytes(uint32_t(size), 77)));
    ASSERT_TRUE(BuildPackage(home, ReadWholeFile(KESTRUNE_SOURCE_DIR "/examples/demo/demo.manifest")))
        << ReadWholeFile(home.File("pack.txt"));

    const std::string trace = Traces + "ethernet-module.trace";
    const std::string address = "127.0.47.60";
    ChildProcess replay;
    ASSERT_TRUE(StartReplay(replay, home, trace, address)) << ReadWholeFile(home.File("replay.txt"));
    ChildProcess cli;
    ASSERT_TRUE(StartTool(cli, home, RunNamed("ethernet-module"), address, home.File("package.bin")));
    const int status = cli.Wait(300);
    EXPECT_EQ(replay.Wait(60), 1);
    const std::string product = ReadWholeFile(home.File("replay.txt"));
    const std::string tool = ReadWholeFile(home.File("cli.txt"));
    const size_t firstData = LineOf(trace, "'P' phase 1");
    ASSERT_GT(firstData, 0u);
    EXPECT_THAT(product, HasSubstr("departs from the trace at " + trace + ":" + std::to_string(firstData) + "\n"));
    EXPECT_THAT(product, HasSubstr("  expected: frame:5000 \xE2\x86\x92 01 'P' phase 1 0x010000 +1024  [1035]\n"));
    EXPECT_THAT(product, HasSubstr("  came:     frame:5000 \xE2\x86\x92 01 'P' phase 1 0x010000 +1024  [1035] (differs from byte 11 on)"));
    // The replay answers as a product that took other data would: the run fails at that step.
    EXPECT_EQ(status, 1) << tool;
    EXPECT_THAT(tool, HasSubstr("(ED)ROM data writing error!"));
    EXPECT_THAT(product, Not(HasSubstr("replay complete")));
}

TEST(Replay, AToolThatReopensTheLineAtAnotherSpeedDepartsAtItsNextBytes)
{
    // The recorded run reopened the line at 57600 bps after the 'U' to
    // 115200; today's tool, at 115200, is told where it departs.
    TestHome home;
    std::string trace = ReadWholeFile(Traces + "serial-resends.trace");
    const std::string reopen = "* open COM1 (/tmp/tmp.g5Wo61tzNM/com1) 115200 bps 8N1\n";
    const size_t at = trace.find(reopen);
    ASSERT_NE(at, std::string::npos);
    trace.replace(at, reopen.size(), "* open COM1 (/tmp/tmp.g5Wo61tzNM/com1) 57600 bps 8N1\n");
    const std::string path = home.File("slower.trace");
    ASSERT_TRUE(WriteBytes(path, std::vector<uint8_t>(trace.begin(), trace.end())));
    const size_t reopened = LineOf(path, "57600 bps 8N1");

    ChildProcess replay;
    ASSERT_TRUE(StartReplay(replay, home, path, "")) << ReadWholeFile(home.File("replay.txt"));
    ChildProcess cli;
    ASSERT_TRUE(StartTool(cli, home, RunNamed("serial-resends"), "", DemoPackage));
    const int status = cli.Wait(300);
    EXPECT_EQ(replay.Wait(60), 1);
    const std::string product = ReadWholeFile(home.File("replay.txt"));
    EXPECT_THAT(product, HasSubstr("departs from the trace at " + path + ":" + std::to_string(reopened + 1) + "\n"))
        << product;
    EXPECT_THAT(product, HasSubstr(" at 115200 bps, where the recorded run's line was at 57600 bps")) << product;
    EXPECT_NE(status, 0) << ReadWholeFile(home.File("cli.txt"));
    EXPECT_THAT(product, Not(HasSubstr("replay complete")));
}

TEST(Replay, AToolThatNeverComesEndsTheReplayWithinItsBound)
{
    TestHome home;
    ChildProcess replay;
    ASSERT_TRUE(StartReplay(replay, home, Traces + "stopped.trace", "127.0.47.61", {"--patience", "1"}));
    // The trace's first step came at once in the recorded run: 1 s of patience and a little more.
    EXPECT_EQ(replay.Wait(30), 1);
    const std::string product = ReadWholeFile(home.File("replay.txt"));
    EXPECT_THAT(product, HasSubstr("stopped.trace:2\n  expected: text:23 * connected to"));
    EXPECT_THAT(product, HasSubstr("came:     nothing within 1.0 s (0.0 s in the recorded run)"));
}

TEST(Replay, AMalformedOrCutTraceIsRefusedWithItsLineAndWhatIsWrong)
{
    const std::string good = ReadWholeFile(Traces + "erase-failed.trace");
    const std::string head = good.substr(0, good.find('\n') + 1);
    const std::string first = good.substr(head.size(), good.find('\n', head.size()) + 1 - head.size());
    struct Case {
        std::string name;
        std::string content;
        std::string what;
    };
    const Case cases[] = {
        {"cut", good.substr(0, good.size() - 20), ":15: the trace is cut in this line (no end of line)"},
        {"bytes", head + first + "     0.001093 text:23      \xE2\x86\x92 \"RB\\r\"  [3] 52 42 |RB.|\n",
         ":3: its bytes are cut or malformed"},
        {"newer", "# kestrune wire trace 9\n" + first, ":1: a trace of format 9; this program reads formats 1 to 2"},
        {"empty", "", "no line of a run in the trace"},
        {"serial", head + "     0.000749 serial       * open COM1 (/dev/ttyS0) 9600 bps 8N1\n",
         "a trace of a serial run: replay it on the pseudo-terminal"},
    };
    for (const Case& c : cases) {
        TestHome home;
        const std::string path = home.File(c.name + ".trace");
        ASSERT_TRUE(WriteBytes(path, std::vector<uint8_t>(c.content.begin(), c.content.end())));
        ChildProcess replay;
        EXPECT_FALSE(StartReplay(replay, home, path, "127.0.47.62")) << c.name;
        EXPECT_EQ(replay.Wait(10), 2) << c.name;
        EXPECT_THAT(ReadWholeFile(home.File("replay.txt")), HasSubstr(c.what)) << c.name;
    }
    // A format-1 trace (no head) is still read: its lines, from the first.
    TestHome home;
    const std::string old = home.File("old.trace");
    const std::string body = good.substr(head.size());
    ASSERT_TRUE(WriteBytes(old, std::vector<uint8_t>(body.begin(), body.end())));
    ChildProcess replay;
    EXPECT_TRUE(StartReplay(replay, home, old, "127.0.47.63", {"--patience", "1"}));
    EXPECT_EQ(replay.Wait(30), 1);
    EXPECT_THAT(ReadWholeFile(home.File("replay.txt")), HasSubstr("old.trace:1\n  expected: text:23 * connected to"));
}

}  // namespace
