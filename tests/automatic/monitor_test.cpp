#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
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
#include "platform/process_identity.h"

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
    // Shift_JIS: 0x96 0xBC is one kanji, 0xB4 a half-width katakana, 0xFF no character, 0x81 a lead byte cut off
    // (as the cut at the field's end may leave it). Stored as raw bytes.
    StationRecord shown{};
    CopyField(shown.statusText, StatusTextSize, "ERROR");
    const char error[] = "No[03],Target[\"A\\B\"],Error[\x96\xBC\xB4\xFF]\x81";
    std::memcpy(shown.errorText, error, sizeof error);
    CopyField(shown.captionText, CaptionTextSize, "01/02 MAIN");
    SetProgressOf(shown, 7);
    table.StoreRecord(3, shown);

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
    EXPECT_NE(run.out.find("{\"station\":3,\"status\":\"ERROR\",\"caption\":\"01/02 MAIN\",\"progress\":7,"
                           "\"error\":\"No[03],Target[\\\"A\\\\B\\\"],Error[\u540D\uFF74\uFFFD]\uFFFD\",\"state\":"),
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
    ended7.RecordCleared();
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
    // The columns are as wide as their texts: the error line gets the rest.
    EXPECT_TRUE(matches(lines[7], R"(^06  \\x83\\x83\.\.\.  \\x90\\x90\.\.\. +77% running .* No\[06\],Target\[MAIN\].*\.\.\.$)"))
        << lines[7];
    // Idle and ended stations show no progress; the lost one where it stopped.
    EXPECT_TRUE(matches(lines[2], "^01 +- - +- +-$")) << lines[2];
    EXPECT_TRUE(matches(lines[8], R"(^07  ERROR +- ended\(1\) +)" + pid + R"( +0:0\d No\[07\],Target\[SUB\]$)"))
        << lines[8];
    EXPECT_TRUE(matches(lines[9], "^08  Erasing\\.\\.\\. +12% lost +\\d+ +0:0\\d$")) << lines[9];
    EXPECT_EQ(lines[0].rfind("Station table /kestrune-monitor-test-", 0), 0u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "...");
    EXPECT_EQ(lines[22], "Station 08 was lost. It is safe to start it again; if it exits 10, see --help.");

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
                           "\"heartbeatAgeMs\":null,\"endedAt\":null,\"elapsedMs\":null,\"result\":null,"
                           "\"problem\":\"its liveness record holds what no station writes\"}"),
              std::string::npos)
        << run.out;
    run = RunMonitor("");
    EXPECT_NE(run.out.find("\n09  "), std::string::npos);
    EXPECT_NE(run.out.substr(run.out.find("\n09  ")).find(" corrupt "), std::string::npos) << run.out;
}

// A line of a shift: one station failed, one runs, the rest idle. The
// status and caption columns are as wide as what they hold, and the error
// line has the rest of the 79 columns.
TEST_F(MonitorTest, ErrorLineGetsTheRoomTheOtherColumnsLeave)
{
    CStationTable table;
    ASSERT_EQ(table.Open(), 1);
    CStationLiveness failed;
    ASSERT_EQ(failed.Begin(2), 1);
    failed.RecordCleared();
    table.SetStatusText(2, "ERROR");
    table.SetCaption(2, "01/02 MAIN");
    table.SetErrorText(2, "No[02],Target[MAIN],Process[Update of target],Error[(E8)Flash ROM erase error]");
    failed.End(1);
    table.SetStatusText(3, "Updating...");
    table.SetCaption(3, "02/02 SUB");
    table.SetProgress(3, 40);

    const MonitorRun run = RunMonitor("");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<std::string> lines = LinesOf(run.out);
    ASSERT_GE(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines[1].rfind("No  Status      Caption    Prog State   ", 0), 0u) << lines[1];
    const std::string& line = lines[3];
    EXPECT_EQ(line.size(), 79u) << line;
    const size_t error = line.find("No[02],Target[MAIN],");
    ASSERT_NE(error, std::string::npos) << line;
    // Where the header says; 25 or more, however long the pid (16 when the columns kept their widest).
    EXPECT_EQ(error, lines[1].find("Error")) << lines[1] << "\n" << line;
    EXPECT_GE(line.size() - error, 25u) << line;
}

// A station that could not create the table (/dev/shm full) still has its
// liveness record: the monitor shows the run, without a record, and says
// why the records are missing - never that no station has run.
TEST_F(MonitorTest, RunsAreShownWhenOnlyTheTableIsMissing)
{
    CStationLiveness running;
    ASSERT_EQ(running.Begin(6), 1);
    const std::string problem = "station table " + name_ +
                                " does not exist, though stations have run: their records are not shown (a station "
                                "that could not create it says why on its console and in its log)";
    MonitorRun run = RunMonitor("--json");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\"tableProblem\":\"" + problem + "\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("{\"station\":6,\"status\":\"\",\"caption\":\"\",\"progress\":0,\"error\":\"\","
                           "\"state\":\"running\",\"pid\":" +
                           std::to_string(getpid())),
              std::string::npos)
        << run.out;

    run = RunMonitor("");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<std::string> lines = LinesOf(run.out);
    ASSERT_EQ(lines.size(), 23u) << run.out;
    EXPECT_NE(lines[7].find(" running "), std::string::npos) << lines[7];
    EXPECT_EQ(lines[22], problem.substr(0, 76) + "...");
}

// A run that ended without ever clearing its record (the station could not
// write the table: /dev/shm full) shows no record, least of all the last
// run's, and says why; one that just began is not blamed.
TEST_F(MonitorTest, ARunThatNeverWroteItsRecordSaysSo)
{
    CStationTable table;
    ASSERT_EQ(table.Open(), 1);
    StationRecord previous{};
    CopyField(previous.statusText, StatusTextSize, "SUCCESS");
    CopyField(previous.captionText, CaptionTextSize, "the previous run's");
    SetProgressOf(previous, 100);
    table.StoreRecord(4, previous);
    CStationLiveness ended;
    ASSERT_EQ(ended.Begin(4), 1);
    ended.End(0);
    CStationLiveness starting;
    ASSERT_EQ(starting.Begin(5), 1);
    const MonitorRun run = RunMonitor("--json");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("{\"station\":4,\"status\":\"\",\"caption\":\"\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"problem\":\"this run's record could not be written"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("the previous run's"), std::string::npos) << run.out;
    const size_t five = run.out.find("{\"station\":5,");
    ASSERT_NE(five, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("problem", five), run.out.find("problem", run.out.find("{\"station\":6,")))
        << run.out;
}

// What a neighbour on a shared line PC plants under the table's name: twenty
// records that claim success at an absurd progress. The monitor refuses the
// object as a station would, says why, and shows none of its records.
struct PlantedTable {
    const char* name;
    off_t size;
    mode_t mode;
    uid_t owner;  // 0: this process's user
    const char* refusal;
};

const PlantedTable plantedTables[] = {
    {"another_users", 11280, 0660, 65534, " belongs to user 65534, not to this user or root"},
    {"open_to_others", 11280, 0666, 0, " is open to others (mode 0666, where the tool makes 0660)"},
    {"cut_to_nothing", 0, 0660, 0, " is cut short (0 bytes, not 11280)"},
    {"cut_short", 5000, 0660, 0, " is cut short (5000 bytes, not 11280)"},
};

class PlantedTableTest : public MonitorTest, public ::testing::WithParamInterface<PlantedTable> {};

TEST_P(PlantedTableTest, RefusedWithTheReasonAndNoRecordShown)
{
    const PlantedTable& c = GetParam();
    if (c.owner != 0 && geteuid() != 0) GTEST_SKIP() << "needs root to give the object away";
    const int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, StationTableSize), 0);
    StationRecord forged{};
    CopyField(forged.statusText, StatusTextSize, "SUCCESS");
    SetProgressOf(forged, 2147483647);
    for (int i = 0; i < 19; ++i) ASSERT_EQ(pwrite(fd, &forged, sizeof forged, off_t(sizeof forged * i)), 564);
    ASSERT_EQ(ftruncate(fd, c.size), 0);
    ASSERT_EQ(fchmod(fd, c.mode), 0);
    if (c.owner) ASSERT_EQ(fchown(fd, c.owner, c.owner), 0);
    close(fd);

    const std::string said = "station table refused: " + name_ + c.refusal + "; remove it (rm /dev/shm" + name_ +
                             ") and start the station again\n";
    for (const char* options : {"--json", ""}) {
        const MonitorRun run = RunMonitor(options);
        EXPECT_EQ(run.status, 1) << options;
        EXPECT_EQ(run.out, said) << options;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedTableTest, ::testing::ValuesIn(plantedTables),
                         [](const ::testing::TestParamInfo<PlantedTable>& p) { return std::string(p.param.name); });

// A liveness object planted beside a station's own table, claiming that
// nineteen stations ended with success: refused, said once, and no station
// is shown as having run.
TEST_F(MonitorTest, PlantedLivenessRecordsAreRefusedAndNoRunIsShown)
{
    CStationTable table;
    ASSERT_EQ(table.Open(), 1);
    table.SetStatusText(20, "Erasing...");
    const std::string status = name_ + ".status";
    const int fd = shm_open(status.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, StationStatusSize), 0);
    StationLivenessRecord forged{};
    forged.state = StationEnded;
    forged.pid = getpid();
    forged.startMs = WallClockMillis() - 60000;
    forged.heartbeatMs = forged.endMs = WallClockMillis();
    forged.resultCode = 0;
    for (int i = 0; i < 19; ++i) ASSERT_EQ(pwrite(fd, &forged, sizeof forged, off_t(sizeof forged * i)), 64);
    ASSERT_EQ(fchmod(fd, 0666), 0);
    close(fd);

    const std::string refusal = "liveness records refused: " + status +
                                " is open to others (mode 0666, where the tool makes 0660); remove it (rm /dev/shm" +
                                status + ") and start the station again (until then no station shows whether it runs)";
    MonitorRun run = RunMonitor("--json");
    ASSERT_EQ(run.status, 0) << run.out;
    const size_t at = run.out.find("\"statusProblem\":\"");
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(at + 17, refusal.size()), refusal);
    EXPECT_EQ(run.out.find("\"state\":\"ended\""), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\"result\":0"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("{\"station\":20,\"status\":\"Erasing...\""), std::string::npos) << run.out;

    run = RunMonitor("");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("ended("), std::string::npos) << run.out;
    const std::vector<std::string> lines = LinesOf(run.out);
    ASSERT_EQ(lines.size(), 23u) << run.out;
    EXPECT_EQ(lines[22], refusal.substr(0, 76) + "...");
}

// Records that no station writes are corrupt in every view, with the reason,
// and none of their fields is passed on; the edges of what a station writes
// are shown as they are.
TEST_F(MonitorTest, RecordsNoStationWritesAreShownAsCorrupt)
{
    struct Garbage {
        int32_t progress;
        const char* status;
        const char* caption;
        const char* error;
        const char* problem;  // nullptr: a record a station may write
    };
    const Garbage cases[] = {
        {2147483647, "SUCCESS", "", "", "progress 2147483647 (not 0-100)"},
        {-1, "Erasing...", "01/02 MAIN", "", "progress -1 (not 0-100)"},
        {101, "Updating...", "", "", "progress 101 (not 0-100)"},
        {50, "Upd\x1b]0;x\a", "", "", "control byte 0x1B in its status text"},
        {50, "Updating...", "01/02\rMAIN", "", "control byte 0x0D in its caption text"},
        {0, "ERROR", "", "No[06]\x7f", "control byte 0x7F in its error text"},
        {100, "SUCCESS", "", "", nullptr},
        {0, "ERROR", "", "No[08],Error[\x96\xBC]", nullptr},
    };
    CStationTable table;
    ASSERT_EQ(table.Open(), 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        StationRecord record{};
        // As raw bytes: CopyField would replace the control characters.
        std::memcpy(record.statusText, cases[i].status, std::strlen(cases[i].status));
        std::memcpy(record.captionText, cases[i].caption, std::strlen(cases[i].caption));
        std::memcpy(record.errorText, cases[i].error, std::strlen(cases[i].error));
        SetProgressOf(record, cases[i].progress);
        ASSERT_EQ(table.StoreRecord(int(i) + 1, record), 1);
    }
    const MonitorRun json = RunMonitor("--json");
    ASSERT_EQ(json.status, 0) << json.out;
    const MonitorRun text = RunMonitor("");
    ASSERT_EQ(text.status, 0) << text.out;
    const std::vector<std::string> lines = LinesOf(text.out);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Garbage& c = cases[i];
        const std::string number = std::to_string(i + 1);
        const size_t at = json.out.find("{\"station\":" + number + ",");
        ASSERT_NE(at, std::string::npos);
        const std::string station = json.out.substr(at, json.out.find('}', at) - at + 1);
        const std::string& line = lines[i + 2];
        if (!c.problem) {
            EXPECT_NE(station.find("\"progress\":" + std::to_string(c.progress)), std::string::npos) << station;
            EXPECT_EQ(station.find("corrupt"), std::string::npos) << station;
            EXPECT_EQ(line.find("corrupt"), std::string::npos) << line;
            continue;
        }
        EXPECT_EQ(station, "{\"station\":" + number +
                               ",\"status\":\"\",\"caption\":\"\",\"progress\":0,\"error\":\"\",\"state\":\"corrupt\","
                               "\"pid\":null,\"startedAt\":null,\"heartbeatAt\":null,\"heartbeatAgeMs\":null,"
                               "\"endedAt\":null,\"elapsedMs\":null,\"result\":null,"
                               "\"problem\":\"its record holds what no station writes: " +
                               c.problem + "\"}");
        EXPECT_NE(line.find(" corrupt "), std::string::npos) << line;
        EXPECT_NE(line.find(" its record holds what no"), std::string::npos) << line;
        EXPECT_EQ(line.find("SUCCESS"), std::string::npos) << line;
        EXPECT_EQ(line.find("%"), std::string::npos) << line;
    }
}

}  // namespace
