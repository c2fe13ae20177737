// Recorded runs replayed against today's tool: kestrune-sim --replay plays
// the product's side of each trace in tests/traces, kestrune-cli runs with
// the run's options, and both must end as the recorded run did. A tool that
// departs from a trace is named at the line where it departs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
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

class ReplayedRun : public ::testing::TestWithParam<RecordedRun> {};

TEST_P(ReplayedRun, TheToolEndsAsInTheRecordedRunAndFollowsTheTraceToItsEnd)
{
    const RecordedRun& run = GetParam();
    TestHome home;
    // 127.0.41.N belongs to the cut matrix; the replays have 127.0.47.N of their own.
    const std::string address = run.serial ? "" : "127.0.47." + std::to_string(10 + run.index);
    ChildProcess replay;
    ASSERT_TRUE(StartReplay(replay, home, Traces + run.name + ".trace", address)) << ReadWholeFile(home.File("replay.txt"));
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

}  // namespace
