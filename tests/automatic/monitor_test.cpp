#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "automatic/private_table.h"
#include "package/station_liveness.h"
#include "package/station_table.h"

namespace {

const std::string Monitor = std::string(KESTRUNE_BUILD_DIR) + "/tools/monitor/kestrune-monitor";

struct MonitorRun {
    int status;
    std::string out;
};

// Runs a shell command and keeps what it prints.
MonitorRun RunCommand(const std::string& command)
{
    MonitorRun run{-1, ""};
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Runs the monitor with its standard error joined to its output.
MonitorRun RunMonitor(const std::string& arguments) { return RunCommand(Monitor + " " + arguments + " 2>&1"); }

class MonitorTest : public ::testing::Test {
protected:
    PrivateStationTable table_{"kestrune-monitor-test"};
    const std::string& name_ = table_.Name();
};

TEST_F(MonitorTest, MissingTableReportedWithFailureExit)
{
    MonitorRun run = RunMonitor("--json");
    EXPECT_NE(run.status, 0);
    const std::string missing =
        "station table " + name_ + " does not exist yet (the first station that runs, kestrune /NN, creates it)\n";
    EXPECT_EQ(run.out, missing);

    // Watching before the first station starts says so once, not at every refresh.
    run = RunCommand("(" + Monitor + " --watch --json 2>&1 & pid=$!; sleep 1.3; kill -INT $pid; wait $pid)");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, missing);
}

TEST_F(MonitorTest, JsonShowsEveryStationWithEscapes)
{
    CStationTable table;
    ASSERT_EQ(table.Open(), 1);
    table.SetStatusText(2, "SUCCESS");
    // Shift_JIS: 0x96 0xBC is one kanji, 0xB4 a half-width katakana, 0xFF no character, 0x81 a lead byte cut off.
    // Stored as raw bytes, as any writer of the table may (a station replaces the control character itself).
    StationRecord hostile{};
    CopyField(hostile.statusText, StatusTextSize, "ERROR");
    const char error[] = "No[03],Target[\"A\\B\"],Error[\x96\xBC\xB4\x01\xFF]\x81";
    std::memcpy(hostile.errorText, error, sizeof error);
    CopyField(hostile.captionText, CaptionTextSize, "01/02 MAIN");
    SetProgressOf(hostile, -7);
    table.StoreRecord(3, hostile);

    MonitorRun run = RunMonitor("--json");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.rfind("{\"table\":\"" + name_ + "\",\"statusObject\":\"" + name_ + ".status\",\"readAt\":\"", 0),
              0u)
        << run.out;
    // No station has run: every one is idle, without pid or times.
    EXPECT_NE(run.out.find("{\"station\":1,\"status\":\"\",\"caption\":\"\",\"progress\":0,\"error\":\"\","
                           "\"state\":\"idle\",\"pid\":null,\"startedAt\":null,\"heartbeatAt\":null,"
                           "\"heartbeatAgeMs\":null,\"endedAt\":null,\"elapsedMs\":null,\"result\":null}"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("{\"station\":2,\"status\":\"SUCCESS\","), std::string::npos);
    EXPECT_NE(
        run.out.find("{\"station\":3,\"status\":\"ERROR\",\"caption\":\"01/02 MAIN\",\"progress\":-7,"
                     "\"error\":\"No[03],Target[\\\"A\\\\B\\\"],Error[\u540D\uFF74\\u0001\uFFFD]\uFFFD\",\"state\":"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("{\"station\":20,"), std::string::npos);
    EXPECT_EQ(run.out.substr(run.out.size() - 3), "]}\n");
}

// Splits printed text into its lines.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

TEST_F(MonitorTest, TextTableFitsEightyColumnsAndCutsLongTexts)
{
    CStationTable table;
    ASSERT_EQ(table.Open(), 1);
    // 08 lost: its process gone without a result.
    const pid_t child = fork();
    if (child == 0) {
        CStationLiveness gone;
        if (!gone.Begin(8)) _exit(1);
        gone.RecordCleared();
        _exit(0);
    }
    int childStatus = 0;
    ASSERT_EQ(waitpid(child, &childStatus, 0), child);
    ASSERT_EQ(WEXITSTATUS(childStatus), 0);
    table.SetStatusText(8, "Erasing...");
    table.SetProgress(8, 12);
    // 05 running at 42 %; 06 running with every field full, its texts in bytes shown escaped
    // (each run's record cleared at its start, as a station does).
    CStationLiveness running5, running6, ended7;
    ASSERT_EQ(running5.Begin(5), 1);
    running5.RecordCleared();
    table.SetStatusText(5, "Updating...");
    table.SetCaption(5, "02/03 SUB");
    table.SetProgress(5, 42);
    ASSERT_EQ(running6.Begin(6), 1);
    running6.RecordCleared();
    table.SetStatusText(6, std::string(15, '\x83').c_str());
    table.SetCaption(6, std::string(31, '\x90').c_str());
    table.SetProgress(6, 77);
    std::string longError = "No[06],Target[MAIN],Process[Update of target],Error[(E8)Flash ROM erase error]";
    longError += std::string(ErrorTextSize - 1 - longError.size(), 'z');
    table.SetErrorText(6, longError.c_str());
    // 07 ended with an error at 0 %.
    ASSERT_EQ(ended7.Begin(7), 1);
    table.SetStatusText(7, "ERROR");
    table.SetErrorText(7, "No[07],Target[SUB]");
    ended7.End(1);

    const MonitorRun run = RunMonitor("");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<std::string> lines = LinesOf(run.out);
    ASSERT_EQ(lines.size(), 23u) << run.out;  // name, columns, twenty stations, the lost station's note
    for (const std::string& line : lines) EXPECT_LE(line.size(), 79u) << line;
    const std::string pid = std::to_string(getpid());
    const auto matches = [](const std::string& line, const std::string& pattern) {
        return std::regex_search(line, std::regex(pattern));
    };
    EXPECT_TRUE(matches(lines[6], "^05  Updating\\.\\.\\.  02/03 SUB +42% running +" + pid + " +0:0\\d$")) << lines[6];
    // Cut with "...", never inside an escape; the error line as far as it goes.
    EXPECT_TRUE(matches(lines[7], R"(^06  \\x83\\x83\.\.\.  \\x90\\x90\.\.\. +77% running .* No\[06\],Target\.\.\.$)"))
        << lines[7];
    // Idle and ended stations show no progress; the lost one where it stopped.
    EXPECT_TRUE(matches(lines[2], "^01 +- - +- +-$")) << lines[2];
    EXPECT_TRUE(matches(lines[8], R"(^07  ERROR +- ended\(1\) +)" + pid + R"( +0:0\d No\[07\],Target\.\.\.$)"))
        << lines[8];
    EXPECT_TRUE(matches(lines[9], "^08  Erasing\\.\\.\\. +12% lost +\\d+ +0:0\\d$")) << lines[9];
    EXPECT_EQ(lines[0].rfind("Station table /kestrune-monitor-test-", 0), 0u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "...");
    EXPECT_EQ(lines[22], "Lost 08: safe to start again; exit 10 then = kept parameter block (--help)");

    // The JSON has every text whole, and the lost station's advice.
    const MonitorRun json = RunMonitor("--json");
    EXPECT_NE(json.out.find("\"error\":\"" + longError + "\""), std::string::npos);
    const size_t advice = json.out.find("\"advice\":\"Its process ended without a result");
    ASSERT_NE(advice, std::string::npos) << json.out;
    EXPECT_LT(json.out.rfind("{\"station\":8,", advice), advice);
    EXPECT_GT(json.out.find("{\"station\":9,", advice), advice);
    EXPECT_EQ(json.out.find("\"advice\"", advice + 1), std::string::npos);
    EXPECT_NE(json.out.find("restore-parameters", advice), std::string::npos);

    // --help says what to do about a lost station.
    EXPECT_NE(RunMonitor("--help").out.find("A lost station (lost): Its process ended without a result"),
              std::string::npos);
}

TEST_F(MonitorTest, WatchAndOptions)
{
    CStationTable table;
    ASSERT_EQ(table.Open(), 1);
    // A watch into a pipe gets the tables one after another, without the terminal's clear-screen codes.
    MonitorRun run = RunCommand("(" + Monitor + " --watch & pid=$!; sleep 1.3; kill -INT $pid; wait $pid)");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Station table"), run.out.rfind("Station table")) << run.out;
    EXPECT_EQ(run.out.find('\033'), std::string::npos);

    EXPECT_EQ(RunMonitor("--help").status, 0);
    MonitorRun bad = RunMonitor("--bogus");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.out.find("unknown option --bogus"), std::string::npos);
}

// A liveness record that no station wrote (garbage times) is shown as
// corrupt, with no pid or ages computed from it.
TEST_F(MonitorTest, CorruptLivenessRecordShownAsCorrupt)
{
    CStationTable table;
    ASSERT_EQ(table.Open(), 1);
    StationLivenessRecord garbage{};
    garbage.state = StationRunning;
    garbage.pid = getpid();
    garbage.startMs = INT64_MIN + 5;
    garbage.heartbeatMs = INT64_MAX - 5;
    const int fd = shm_open((name_ + ".status").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, StationStatusSize), 0);
    ASSERT_EQ(pwrite(fd, &garbage, sizeof garbage, sizeof garbage * 8), ssize_t(sizeof garbage));
    close(fd);

    MonitorRun run = RunMonitor("--json");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("{\"station\":9,\"status\":\"\",\"caption\":\"\",\"progress\":0,\"error\":\"\","
                           "\"state\":\"corrupt\",\"pid\":null,\"startedAt\":null,\"heartbeatAt\":null,"
                           "\"heartbeatAgeMs\":null,\"endedAt\":null,\"elapsedMs\":null,\"result\":null}"),
              std::string::npos)
        << run.out;
    run = RunMonitor("");
    EXPECT_NE(run.out.find("\n09  "), std::string::npos);
    EXPECT_NE(run.out.substr(run.out.find("\n09  ")).find(" corrupt "), std::string::npos) << run.out;
}

}  // namespace
