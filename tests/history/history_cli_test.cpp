// kestrune-cli history read back: the table newest first, NDJSON with the
// events' field names, CSV that a spreadsheet reads, one run in full, the
// summary; an empty result is no error, a bad filter is a usage error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "history_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The status stays -1 when the program did not exit by itself, for example when a signal ended it.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The tests name runs by number, which follows the order of storing here: 1 is aa01 (failed), 2 is
// bb02 (completed, station 03), 3 is cc03 (failed, with the awkward error text) and 4 is dd04 (not
// ended). A new run belongs at the end, and the counts in the summary test change with it.
class HistoryCli : public ::testing::Test {
protected:
    HistoryCli()
    {
        auto database = Written();
        std::string error;
        RunRecord station = SampleRun("bb02", "2026-12-18T07:10:00.000Z", "completed");
        station.station = "03";
        station.command = "/03";
        RunRecord quoted = SampleRun("cc03", "2026-12-18T08:20:00.000Z", "failed");
        // Comma, quotation marks and line break in one text: the characters that make CSV quote a
        // field.
        quoted.errorText = "Error, \"E8\"\nsecond line";
        for (const RunRecord& run :
             {SampleRun("aa01", "2026-12-18T06:00:00.000Z", "failed"), station, quoted,
              SampleRun("dd04", "2026-12-18T09:00:00.000Z", "not-ended")})
            EXPECT_EQ(database->Store(run, error), HistoryWrite::Written) << error;
    }

    // Opens the fixture's database for writing; the first call, from the constructor, makes it.
    // The caller owns the handle and lets it go before the program is started.
    std::unique_ptr<IHistoryDatabase> Written()
    {
        HistoryWrite status = HistoryWrite::Written;
        std::string error;
        return OpenHistoryDatabase(folder.Database(), true, status, error);
    }

    // Runs the real program through the shell, which splits the arguments, while the paths stand
    // in single quotes. An empty database means the fixture's own. TZ=UTC fixes the local time, on
    // which the expected times and hour groups depend. Standard error goes through a file because
    // popen passes on standard output alone.
    CliRun Cli(const std::string& arguments, const std::string& database = "")
    {
        const std::string command = "TZ=UTC " KESTRUNE_BUILD_DIR "/src/app/cli/kestrune-cli --history '" +
                                    (database.empty() ? folder.Database() : database) + "' " + arguments + " 2>'" +
                                    folder.File("err.txt") + "'";
        CliRun run;
        std::FILE* pipe = popen(command.c_str(), "r");
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
        // pclose waits for the program to end, so err.txt is complete when it is read below. The
        // next call overwrites that file, which is why its text is kept in the result.
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.err = ReadText(folder.File("err.txt"));
        return run;
    }

    HistoryFolder folder;
};

TEST_F(HistoryCli, TableIsNewestFirstWithEachRunsFailure)
{
    const CliRun run = Cli("history");
    ASSERT_EQ(run.status, 0) << run.err;
    // The line break ties the number to the start of a row; "4 " alone could also match inside a
    // time or another column.
    const size_t first = run.out.find("\n4 ");
    const size_t last = run.out.find("\n1 ");
    ASSERT_NE(first, std::string::npos) << run.out;
    EXPECT_LT(first, last);
    EXPECT_THAT(run.out, HasSubstr("2026-12-18 06:00:00"));
    EXPECT_THAT(run.out, HasSubstr("not-ended"));
    EXPECT_THAT(run.out, HasSubstr("02 SUB, Update of target, E8"));
}

TEST_F(HistoryCli, JsonLinesCarryTheEventsFieldNames)
{
    const CliRun run = Cli("--json history --station 03");
    ASSERT_EQ(run.status, 0) << run.err;
    // parse throws when anything follows the first value, so this also shows that the filter let a
    // single run through.
    const nlohmann::json line = nlohmann::json::parse(run.out);
    EXPECT_EQ(line["station"], "03");
    EXPECT_EQ(line["command"], "/03");
    EXPECT_EQ(line["result"], 0);
    EXPECT_EQ(line["outcome"], "completed");
    EXPECT_EQ(line["package"]["sha256"], "7a89816eff76f2ef1b0e53c8eac276230f7b732047fc6a80cbdadcf90ddda52a");

    const nlohmann::json failed = nlohmann::json::parse(Cli("--json history show 1").out);
    EXPECT_EQ(failed["target"]["id"], "02");
    EXPECT_EQ(failed["target"]["name"], "SUB");
    EXPECT_EQ(failed["step"], "Update of target");
    EXPECT_EQ(failed["code"], "E8");
    EXPECT_EQ(failed["origin"], "target");
    ASSERT_EQ(failed["targets"].size(), 2u);
    EXPECT_EQ(failed["targets"][1]["outcome"], "failed");
}

TEST_F(HistoryCli, CsvQuotesWhatMustBeQuoted)
{
    // Both filters are needed to leave cc03 alone: the time drops aa01, which failed at 06:00, and
    // the result drops dd04, which started at 09:00 but did not end.
    const CliRun run = Cli("--csv history --result failed --since 2026-12-18T08:00Z");
    ASSERT_EQ(run.status, 0) << run.err;
    // rfind from position 0 can match at the very start only, so this is a test for the prefix.
    EXPECT_EQ(run.out.rfind("run,uid,started,", 0), 0u);
    EXPECT_THAT(run.out, HasSubstr(",\"Error, \"\"E8\"\"\nsecond line\","));
    // Two records, each ended by CR LF; the quoted line break is inside one.
    size_t records = 0;
    // The header and cc03 make two. The break inside the error text is a bare LF and is not
    // counted.
    for (size_t at = run.out.find("\r\n"); at != std::string::npos; at = run.out.find("\r\n", at + 2)) ++records;
    EXPECT_EQ(records, 2u);
}

TEST_F(HistoryCli, ShowListsEveryTarget)
{
    const CliRun run = Cli("history show 2");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("station           03"));
    EXPECT_THAT(run.out, HasSubstr("01 MAIN"));
    EXPECT_THAT(run.out, HasSubstr("0122"));
    EXPECT_THAT(run.out, HasSubstr("target-value passed"));
    // A run number that is not stored ends with 3, unlike a filter that matches nothing, which
    // ends with 0.
    EXPECT_EQ(Cli("history show 99").status, 3);
}

TEST_F(HistoryCli, SummaryCountsUpdatesAndTheirFailures)
{
    const CliRun run = Cli("--json history summary");
    ASSERT_EQ(run.status, 0) << run.err;
    // The first line holds the totals; the failures follow as objects on lines of their own, so
    // the whole output would not parse as one value.
    const nlohmann::json all = nlohmann::json::parse(run.out.substr(0, run.out.find('\n')));
    EXPECT_EQ(all["runs"], 4);
    EXPECT_EQ(all["completed"], 1);
    EXPECT_EQ(all["failed"], 2);
    EXPECT_EQ(all["not_ended"], 1);
    // The run that did not end is left out of the yield: 1 completed of 3 ended is 33.33 percent,
    // not 25.
    EXPECT_NEAR(all["yield"].get<double>(), 100.0 / 3, 0.01);
    EXPECT_DOUBLE_EQ(all["median_seconds"].get<double>(), 61.5);
    // aa01 and cc03 count as one failure although their error texts differ: target, step and code
    // make the group.
    EXPECT_THAT(run.out, HasSubstr("{\"failure\":\"02 SUB, Update of target, E8\",\"count\":2}"));

    const CliRun byStation = Cli("history summary --by station");
    EXPECT_THAT(byStation.out, HasSubstr("03 "));
    EXPECT_THAT(byStation.out, HasSubstr("interactive"));
    // The run of 08:20 falls into the group of 08:00.
    EXPECT_THAT(Cli("history summary --by hour").out, HasSubstr("2026-12-18 08:00"));
}

TEST_F(HistoryCli, EmptyResultIsNoErrorAndABadFilterIs)
{
    EXPECT_EQ(Cli("--json history --station 07").status, 0);
    // No match prints nothing at all, not an empty JSON array.
    EXPECT_EQ(Cli("--json history --station 07").out, "");
    // A database that does not exist counts as an empty history: status 0, with a note on standard
    // error.
    const CliRun missing = Cli("history summary", folder.File("none.sqlite"));
    EXPECT_EQ(missing.status, 0);
    EXPECT_THAT(missing.err, HasSubstr("no run history at " + folder.File("none.sqlite")));
    // Bad values, an unknown option and a missing run number end alike, with status 3 and a
    // message that begins with the program's name.
    for (const char* bad : {"history --since yesterday", "history --station 21", "history --limit 0",
                            "history summary --by week", "history --frobnicate 1", "history show",
                            "history --result bogus"}) {
        const CliRun run = Cli(bad);
        EXPECT_EQ(run.status, 3) << bad;
        EXPECT_THAT(run.err, HasSubstr("kestrune-cli: ")) << bad;
    }
    EXPECT_EQ(Cli("--csv update").status, 3);
}

// What kestrune-cli writes to a terminal (a pseudo-terminal of the test's own).
std::string OnTerminal(const std::string& database, const std::string& arguments)
{
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test itself.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no pseudo-terminal";
    const std::string slave = ptsname(master);
    const pid_t pid = fork();
    if (pid == 0) {
        // In a session of its own the child has no controlling terminal yet, so the one opened
        // next takes that place.
        setsid();
        const int fd = open(slave.c_str(), O_RDWR);
        dup2(fd, 1);
        const int null = open("/dev/null", O_WRONLY);
        // Messages are dropped, so that the text returned is standard output alone.
        dup2(null, 2);
        const std::string command =
            "TZ=UTC " KESTRUNE_BUILD_DIR "/src/app/cli/kestrune-cli --history '" + database + "' " + arguments;
        execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
        // Reached when the shell cannot be started. _exit keeps the child from running the test
        // program's exit handlers and flushing its copied buffers.
        _exit(127);
    }
    std::string shown;
    char buffer[4096];
    pollfd wait{master, POLLIN, 0};
    // Until the program has gone (the terminal then reads EIO), at most 30 s.
    while (poll(&wait, 1, 30000) > 0) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        shown.append(buffer, size_t(got));
    }
    // Closed before the wait: this hangs up the terminal, so a program still running after the
    // time limit is told to end and does not hold up waitpid.
    close(master);
    waitpid(pid, nullptr, 0);
    return shown;
}

TEST_F(HistoryCli, NoEscapeFromAStoredTextReachesTheTerminal)
{
    {
        auto database = Written();
        std::string error;
        RunRecord run = SampleRun("ee05", "2026-12-18T10:00:00.000Z", "failed");
        // One sequence that sets the terminal's title, ended by BEL, and one that clears the
        // screen.
        run.packageFile = "\x1b]2;owned\x07\x1b[2J.bin";
        ASSERT_EQ(database->Store(run, error), HistoryWrite::Written) << error;
    }
    for (const char* arguments : {"history", "history show 5", "--csv history", "--csv history show 5"}) {
        const std::string shown = OnTerminal(folder.Database(), arguments);
        // Each control byte becomes one question mark: ESC before the bracket, then BEL and ESC
        // side by side, which gives the double one.
        EXPECT_THAT(shown, HasSubstr("?]2;owned??[2J.bin")) << arguments;
        EXPECT_EQ(shown.find_first_of("\x1b\x07"), std::string::npos) << arguments;
    }
    // Into a file the CSV keeps the text as it is stored.
    EXPECT_THAT(Cli("--csv history show 5").out, HasSubstr("\x1b]2;owned\x07"));
}

TEST_F(HistoryCli, UnreadableDatabaseIsNamed)
{
    {
        std::FILE* file = std::fopen(folder.File("junk.sqlite").c_str(), "w");
        // The file exists but does not begin with SQLite's header, so it is an error, unlike the
        // file that does not exist.
        std::fputs(std::string(4096, 'j').c_str(), file);
        std::fclose(file);
    }
    const CliRun run = Cli("history", folder.File("junk.sqlite"));
    EXPECT_EQ(run.status, 3);
    EXPECT_THAT(run.err, HasSubstr("cannot read the run history " + folder.File("junk.sqlite")));
}

}  // namespace
