// A write lock held past the busy time-out while runs end (another program
// in the sqlite3 shell, a backup): each run waits no longer than the time-out,
// its record waits in the spool beside the database, and the next writer puts
// it in, so no run that ended stays "not-ended".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>

#include "app/history/history_spool.h"
#include "history_fixture.h"
#include "platform/process_identity.h"

using ::testing::HasSubstr;

namespace {

// Another connection's write lock on the database until it is dropped.
class HeldWriteLock {
public:
    // Opens without the create flag, so the database has to exist already. No busy time-out is set
    // on this connection: if someone else holds the lock, BEGIN EXCLUSIVE fails at once and
    // Locked() says so.
    explicit HeldWriteLock(const std::string& database)
    {
        sqlite3_open_v2(database.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        locked_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~HeldWriteLock() { Release(); }
    bool Locked() const { return locked_; }
    // May be called again, as the destructor does after a test's own call: db_ is null by then,
    // and sqlite3_close does nothing with a null pointer.
    void Release()
    {
        if (db_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
    bool locked_ = false;
};

TEST(HistorySpool, RunEndedUnderAHeldLockIsWrittenByTheNextWriter)
{
    HistoryFolder folder;
    const std::string said = folder.File("said.txt");
    { CHistoryWriter(folder.Database(), "kestrune-cli", nullptr).Write(SampleRun("first", "2026-12-18T05:00:00.000Z", "completed")); }
    // The run written just above has created the file that this lock opens.
    HeldWriteLock lock(folder.Database());
    ASSERT_TRUE(lock.Locked());
    std::FILE* messages = std::fopen(said.c_str(), "w");
    const int64_t began = WallClockMillis();
    {
        CHistoryWriter writer(folder.Database(), "kestrune-cli", messages);
        // The begin and the end of one run share a uid, so they must end up as one spool file and
        // later as one row.
        writer.Write(SampleRun("locked", "2026-12-18T06:00:00.000Z", "not-ended"));
        writer.Write(SampleRun("locked", "2026-12-18T06:00:00.000Z", "failed"));
        // False because the record has not reached the database within the 300 ms; that it is kept
        // elsewhere does not count as written.
        EXPECT_FALSE(writer.Finish(std::chrono::milliseconds(300)));
    }
    // The wait for the lock ended with the program's; it did not run out its own time-out first.
    EXPECT_LT(WallClockMillis() - began, HistoryBusyTimeoutMillis - 1000);
    // Closed after the writer is gone, which may still print to it, and before the file is read,
    // so that buffered text is in it.
    std::fclose(messages);
    const std::string spooled = HistorySpoolFolder(folder.Database()) + "/locked.json";
    EXPECT_THAT(ReadText(said), HasSubstr("could not be written (database is locked): the update run begun "
                                          "2026-12-18T06:00:00.000Z is kept in " + spooled));
    lock.Release();

    // The next run of any station takes it in.
    {
        CHistoryWriter next(folder.Database(), "kestrune-cli", nullptr);
        next.Write(SampleRun("next", "2026-12-18T07:00:00.000Z", "completed"));
        EXPECT_TRUE(next.Finish(std::chrono::seconds(20)));
    }
    // Runs come newest first: next at 07:00, locked at 06:00, first at 05:00, so the spooled one
    // is at index 1.
    const std::vector<RunRecord> runs = folder.Runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[1].uid, "locked");
    // The later of the two records counts: failed, with an end, and not the not-ended one.
    EXPECT_EQ(runs[1].outcome, "failed");
    EXPECT_FALSE(runs[1].ended.empty());
    EXPECT_THAT(runs[1].note, HasSubstr("written late"));
    // Two rows for two targets; four would mean that both records of the run had left theirs.
    EXPECT_EQ(folder.Sql("SELECT count(*) FROM run_targets WHERE run = " + std::to_string(runs[1].id)), "2");
    // The spool file goes once its record is in the database, or the next writer would take it in
    // again.
    EXPECT_FALSE(std::filesystem::exists(spooled));
}

TEST(HistorySpool, RecordReadsBackFieldForField)
{
    RunRecord run = SampleRun("rt01", "2026-12-18T06:00:00.000Z", "failed");
    run.station = "07";
    run.warnings = {"one", "two 試験"};
    run.packagePath = "/line/KPLZ.bin";
    run.targets[1].confirmedBy = "version-answer";
    RunRecord back;
    ASSERT_EQ(RunRecordOfSpoolText(SpoolText(run), back), 1);
    // Comparing the two texts covers every field that SpoolText writes. A field it left out would
    // be missing from both, so some are also checked on the record itself below.
    EXPECT_EQ(SpoolText(back), SpoolText(run));
    EXPECT_EQ(back.warnings, run.warnings);
    EXPECT_EQ(back.failedTarget, 2);
    EXPECT_EQ(back.targets.size(), 2u);
    // Valid JSON that lacks the rest of a run's fields is refused with 0, just as text that is no
    // JSON at all.
    EXPECT_EQ(RunRecordOfSpoolText("{\"started\":\"x\"}", back), 0);
    EXPECT_EQ(RunRecordOfSpoolText("not json", back), 0);
}

TEST(HistorySpool, ForeignOrGarbledFilesAreLeftWhereTheyAre)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    HistoryFolder folder;
    const std::string spool = HistorySpoolFolder(folder.Database());
    std::filesystem::create_directory(spool);
    std::filesystem::permissions(spool, std::filesystem::perms::owner_all);
    // A well-formed record, so that its owner is the one thing that can rule it out.
    const RunRecord forged = SampleRun("forged", "2026-12-18T06:00:00.000Z", "completed");
    { std::ofstream(spool + "/forged.json") << SpoolText(forged); }
    ASSERT_EQ(chown((spool + "/forged.json").c_str(), 65534, 65534), 0);
    { std::ofstream(spool + "/garbled.json") << "{\"uid\": 12"; }
    std::vector<std::string> problems;
    EXPECT_TRUE(SpooledRunRecords(folder.Database(), problems).empty());
    // ElementsAre wants exactly these two problems in this order, one for each file.
    EXPECT_THAT(problems, ::testing::ElementsAre(HasSubstr("forged.json is not a record of this user's"),
                                                 HasSubstr("garbled.json does not read as a run's record")));
    { CHistoryWriter(folder.Database(), "kestrune-cli", nullptr).Write(SampleRun("mine", "2026-12-18T07:00:00.000Z", "completed")); }
    // The writer for a run of this user's own passes the spool as well and must not bring in the
    // forged record.
    EXPECT_EQ(folder.Sql("SELECT group_concat(uid) FROM runs"), "mine");
    EXPECT_TRUE(std::filesystem::exists(spool + "/forged.json"));
}

}  // namespace
