// The history's store and writer against the real SQLite: a record replaces
// its earlier self, filters pick the runs, and the writer keeps going where
// the database will not: a newer schema, a damaged file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "history_fixture.h"

using ::testing::HasSubstr;

namespace {

std::unique_ptr<IHistoryDatabase> Writable(const HistoryFolder& folder)
{
    HistoryWrite status = HistoryWrite::Written;
    std::string error;
    auto database = OpenHistoryDatabase(folder.Database(), true, status, error);
    EXPECT_TRUE(database) << error;
    return database;
}

TEST(HistoryStore, LaterRecordOfARunReplacesItsRowAndItsTargets)
{
    HistoryFolder folder;
    auto database = Writable(folder);
    std::string error;
    RunRecord run = SampleRun("aa01", "2026-12-18T06:00:00.000Z", "not-ended");
    ASSERT_EQ(database->Store(run, error), HistoryWrite::Written) << error;
    run = SampleRun("aa01", "2026-12-18T06:00:00.000Z", "failed");
    // The first record had two targets and this one has one, so a target row left over from the
    // first would show in the count below.
    run.targets.pop_back();
    run.warnings = {"first warning", "second warning"};
    ASSERT_EQ(database->Store(run, error), HistoryWrite::Written) << error;

    RunRecord found;
    // The start of a uid is enough to find a run: aa finds aa01. The result is 1 for a run found.
    ASSERT_EQ(database->Find("aa", found, error), 1) << error;
    // The replaced run still has id 1, so an id someone noted when the run began stays good after
    // it ends.
    EXPECT_EQ(found.id, 1);
    EXPECT_EQ(found.outcome, "failed");
    EXPECT_EQ(found.code, "E8");
    EXPECT_EQ(found.failedTarget, 2);
    EXPECT_EQ(found.framePort, 5000);
    EXPECT_EQ(found.packageSize, 10734);
    EXPECT_EQ(found.baud, 0);
    EXPECT_EQ(found.warnings, run.warnings);
    ASSERT_EQ(found.targets.size(), 1u);
    EXPECT_EQ(found.targets[0].versionBefore, "0122");
    EXPECT_EQ(found.targets[0].bytes, 3072u);
    EXPECT_EQ(folder.Sql("SELECT count(*) FROM runs"), "1");
    EXPECT_EQ(folder.Sql("PRAGMA user_version"), std::to_string(HistorySchemaVersion));
    EXPECT_EQ(folder.Sql("PRAGMA journal_mode"), "wal");
    // No run matches 7. That gives 0 and leaves the error text empty: finding nothing is not a
    // failure.
    EXPECT_EQ(database->Find("7", found, error), 0);
    EXPECT_EQ(error, "");
    // As LIKE patterns each of these would match aa01; as the plain start of a uid none does. Find
    // must take % and _ literally.
    for (const char* pattern : {"%", "_a01", "a%"}) {
        EXPECT_EQ(database->Find(pattern, found, error), 0) << pattern;
        EXPECT_EQ(error, "") << pattern;
    }
}

struct FilterCase {
    const char* name;
    // Filled by position in the cases below: since, until, station, outcome, package, limit. An
    // empty text leaves that condition out, and members not given keep their defaults.
    HistoryFilter filter;
    std::vector<std::string> uids;  // newest first
};

class HistoryFilters : public ::testing::TestWithParam<FilterCase> {};

TEST_P(HistoryFilters, PickTheRuns)
{
    HistoryFolder folder;
    auto database = Writable(folder);
    std::string error;
    // Four runs an hour apart from 06:00 to 09:00. One has a station and another has a package of
    // its own, so each filter has something to pick and something to leave.
    RunRecord station = SampleRun("s03", "2026-12-18T07:00:00.000Z", "completed");
    station.station = "03";
    RunRecord other = SampleRun("pkg2", "2026-12-18T08:00:00.000Z", "completed");
    other.packageFile = "OTHER.bin";
    other.packageSha256 = "0123456789abcdef";
    // Stored oldest first, the reverse of the order the filters must return.
    for (const RunRecord& run : {SampleRun("early", "2026-12-18T06:00:00.000Z", "failed"), station, other,
                                 SampleRun("late", "2026-12-18T09:00:00.000Z", "not-ended")})
        ASSERT_EQ(database->Store(run, error), HistoryWrite::Written) << error;

    std::vector<std::string> uids;
    for (const RunRecord& run : folder.Runs(GetParam().filter)) uids.push_back(run.uid);
    // Compares the order as well as the choice, so each case also checks that the newest run comes
    // first.
    EXPECT_EQ(uids, GetParam().uids);
}

// The run at exactly 07:00 shows the bounds: since includes it and until leaves it out, so two
// spans that meet share no run. The station "-" picks the runs with no station set. The package
// text matches a file name or the start of a digest in either case, with % and _ taken literally.
// A limit of 2 keeps the two newest.
INSTANTIATE_TEST_SUITE_P(
    Runs, HistoryFilters,
    ::testing::Values(FilterCase{"All", {}, {"late", "pkg2", "s03", "early"}},
                      FilterCase{"Since", {"2026-12-18T07:00:00.000Z"}, {"late", "pkg2", "s03"}},
                      FilterCase{"Until", {"", "2026-12-18T07:00:00.000Z"}, {"early"}},
                      FilterCase{"Station", {"", "", "03"}, {"s03"}},
                      FilterCase{"AtADesk", {"", "", "-"}, {"late", "pkg2", "early"}},
                      FilterCase{"Outcome", {"", "", "", "failed"}, {"early"}},
                      FilterCase{"NotEnded", {"", "", "", "not-ended"}, {"late"}},
                      FilterCase{"ShaPrefix", {"", "", "", "", "01234"}, {"pkg2"}},
                      FilterCase{"FileName", {"", "", "", "", "KPLZ_MDX770RQ_R0039.bin"}, {"late", "s03", "early"}},
                      FilterCase{"PercentIsNoPattern", {"", "", "", "", "%"}, {}},
                      FilterCase{"UnderscoreIsNoPattern", {"", "", "", "", "_"}, {}},
                      FilterCase{"ShaPrefixInCapitals", {"", "", "", "", "0123456789ABC"}, {"pkg2"}},
                      FilterCase{"Limit", {"", "", "", "", "", 2}, {"late", "pkg2"}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST(HistoryWriter, NewerSchemaIsLeftAloneAndStillRead)
{
    HistoryFolder folder;
    {
        // The block closes this connection before the schema version is changed from outside.
        auto database = Writable(folder);
        std::string error;
        ASSERT_EQ(database->Store(SampleRun("old", "2026-12-18T06:00:00.000Z", "completed"), error),
                  HistoryWrite::Written);
    }
    // Any version above the program's own 1 stands for a database that a later program has
    // changed.
    folder.Sql("PRAGMA user_version = 7");
    const std::string said = folder.File("said.txt");
    std::FILE* messages = std::fopen(said.c_str(), "w");
    {
        CHistoryWriter writer(folder.Database(), "kestrune-cli", messages);
        writer.Write(SampleRun("new", "2026-12-18T07:00:00.000Z", "completed"));
        // True although the run is not stored: the writer has given its answer on this database,
        // and there is nothing left to wait for.
        EXPECT_TRUE(writer.Finish(std::chrono::seconds(20)));
    }
    std::fclose(messages);
    EXPECT_THAT(ReadText(said), HasSubstr("schema is version 7, newer than this program's 1"));
    EXPECT_EQ(folder.Sql("SELECT group_concat(uid) FROM runs"), "old");
    // The version must still be 7: writing back a 1 would mislead the program that made the newer
    // schema.
    EXPECT_EQ(folder.Sql("PRAGMA user_version"), "7");
    // A reader takes the columns it knows.
    ASSERT_EQ(folder.Runs().size(), 1u);
}

TEST(HistoryWriter, DamagedDatabaseIsSetAsideAndANewOneStarted)
{
    HistoryFolder folder;
    {
        std::ofstream torn(folder.Database(), std::ios::binary);
        // 46 characters 200 times, 9200 bytes in all, with no SQLite header at the start.
        for (int i = 0; i < 200; ++i) torn << "not a database, half a page of something else ";
    }
    const std::string said = folder.File("said.txt");
    std::FILE* messages = std::fopen(said.c_str(), "w");
    {
        CHistoryWriter writer(folder.Database(), "kestrune-cli", messages);
        // This write meets the damaged file, moves it away and lands in the new database, all
        // within one Finish.
        writer.Write(SampleRun("after", "2026-12-18T07:00:00.000Z", "completed"));
        EXPECT_TRUE(writer.Finish(std::chrono::seconds(20)));
    }
    std::fclose(messages);
    EXPECT_THAT(ReadText(said), HasSubstr("is damaged"));
    EXPECT_THAT(ReadText(said), HasSubstr("set aside as " + folder.Database() + ".torn-"));
    const std::vector<RunRecord> runs = folder.Runs();
    ASSERT_EQ(runs.size(), 1u);
    // The first run in the new database carries the note, so the gap in the history is explained
    // in the history itself.
    EXPECT_THAT(runs[0].note, HasSubstr("set aside"));
    bool kept = false;
    // The name set aside ends in a part not known beforehand, so the folder is searched for its
    // start. A size above 9000 shows that the 9200 bytes were kept and not cut short.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Folder()))
        if (entry.path().filename().string().rfind("history.sqlite.torn-", 0) == 0)
            kept = std::filesystem::file_size(entry.path()) > 9000;
    EXPECT_TRUE(kept) << "the damaged file is kept for a look";
}

TEST(HistoryWriter, PackageDigestIsTakenOffTheRun)
{
    HistoryFolder folder;
    { std::ofstream(folder.File("package.bin"), std::ios::binary) << "abc"; }
    RunRecord run = SampleRun("digest", "2026-12-18T07:00:00.000Z", "completed");
    run.packagePath = folder.File("package.bin");
    // With the digest emptied and the size set to -1, the values found below can only come from
    // the file at packagePath.
    run.packageSha256.clear();
    run.packageSize = -1;
    {
        CHistoryWriter writer(folder.Database(), "kestrune-cli", nullptr);
        // There is no call to Finish: leaving the block destroys the writer, and the row must be
        // there after that.
        writer.Write(run);
    }
    const std::vector<RunRecord> runs = folder.Runs();
    ASSERT_EQ(runs.size(), 1u);
    // The well-known SHA-256 of the three bytes abc, in lower-case hex.
    EXPECT_EQ(runs[0].packageSha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(runs[0].packageSize, 3);
}

}  // namespace
