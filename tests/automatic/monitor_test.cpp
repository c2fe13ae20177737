#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST_F(MonitorTest, TextTableAndOptions)
{
    CStationTable table;
    ASSERT_EQ(table.Open(), 1);
    table.SetStatusText(5, "Updating...");
    table.SetCaption(5, "02/03 SUB");
    table.SetProgress(5, 42);
    MonitorRun run = RunMonitor("");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("05  Updating...     02/03 SUB"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("42%"), std::string::npos);

    // Fields full of bytes that are shown escaped still leave the progress and the error line.
    table.SetStatusText(6, std::string(15, '\x83').c_str());
    table.SetCaption(6, std::string(31, '\x90').c_str());
    table.SetProgress(6, 77);
    table.SetErrorText(6, "No[06],Target[MAIN]");
    run = RunMonitor("");
    std::string escapedStatus, escapedCaption;
    for (int i = 0; i < 15; ++i) escapedStatus += "\\x83";
    for (int i = 0; i < 31; ++i) escapedCaption += "\\x90";
    EXPECT_NE(run.out.find("06  " + escapedStatus + " " + escapedCaption + "      77%  " +
                           "-               - -            -  No[06],Target[MAIN]\n"),
              std::string::npos)
        << run.out;

    // A watch into a pipe gets the tables one after another, without the terminal's clear-screen codes.
    run = RunCommand("(" + Monitor + " --watch & pid=$!; sleep 1.3; kill -INT $pid; wait $pid)");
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
