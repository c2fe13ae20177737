// The history's files on a shared line PC: made for this user's eyes only, a
// database of another user's or one with a planted trigger or view never
// used, and a damaged database set aside whole by one process, under a name
// that no other file has, however many stations find it damaged together.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "history_fixture.h"
#include "platform/process_identity.h"

using ::testing::HasSubstr;

namespace {

// The usual number of the user nobody on Linux. The message expected in
// AnotherUsersDatabaseIsNeverUsed spells the same number out.
constexpr uid_t Nobody = 65534;

// Keeps the permission bits together with set-ID and sticky, without the file type. A missing file
// gives 0 and so fails a comparison with 0600.
mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::string Bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The errno of opening path for reading as nobody (0: it opened).
int OpenErrorAsNobody(const std::string& path)
{
    // The rights are given up in a child, because a process that has left root this way cannot go
    // back.
    const pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: after setuid the process may no longer change it. 200 tells a
        // failed change apart from an errno such as EACCES (13).
        if (setgid(Nobody) != 0 || setuid(Nobody) != 0) _exit(200);
        const int fd = open(path.c_str(), O_RDONLY);
        _exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One writer's attempt at one record; what it said.
std::string WriteOne(const HistoryFolder& folder, const RunRecord& run)
{
    // Takes a writer through its whole life, from opening to Finish, and returns its messages; an
    // empty text means that it had nothing to report. The inner block destroys the writer before
    // the file it writes its messages to is closed.
    const std::string said = folder.File("said.txt");
    std::FILE* messages = std::fopen(said.c_str(), "w");
    {
        CHistoryWriter writer(folder.Database(), "kestrune-cli", messages);
        writer.Write(run);
        writer.Finish(std::chrono::seconds(20));
    }
    std::fclose(messages);
    return ReadText(said);
}

TEST(HistoryFiles, DatabaseAndItsLocksAreThisUsersAlone)
{
    HistoryFolder folder;
    // Others may now enter the folder. Otherwise nobody would get EACCES from the folder, and the
    // test would prove nothing about the files' own modes.
    ASSERT_EQ(chmod(folder.Folder().c_str(), 0755), 0);
    // With a umask of 0 no permission bit is taken away, so the 0600 expected below has to come
    // from the writer.
    const mode_t umaskBefore = umask(0);  // the loosest a station may be started with
    // A writer that keeps the database open, so that its -wal and -shm are there to look at.
    CHistoryWriter writer(folder.Database(), "kestrune-cli", nullptr);
    writer.Write(SampleRun("first", "2026-12-18T06:00:00.000Z", "completed"));
    // Write may return before the record is in the database, so the test looks for it up to 2000
    // times, 5 ms apart.
    for (int i = 0; i < 2000 && folder.Runs().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The umask belongs to the whole process: it is put back after the files have been made, and
    // before an ASSERT can leave the test.
    umask(umaskBefore);
    ASSERT_EQ(folder.Runs().size(), 1u);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string file = folder.Database() + suffix;
        EXPECT_EQ(ModeOf(file), 0600u) << file;
        // No other user can open it, so none can hold its locks.
        if (geteuid() == 0) EXPECT_EQ(OpenErrorAsNobody(file), EACCES) << file;
    }
}

TEST(HistoryFiles, OwnLooseDatabaseIsClosedToTheOthers)
{
    HistoryFolder folder;
    WriteOne(folder, SampleRun("first", "2026-12-18T06:00:00.000Z", "completed"));
    ASSERT_EQ(chmod(folder.Database().c_str(), 0666), 0);
    // A reader reads none that others may have written.
    HistoryWrite status = HistoryWrite::Written;
    std::string error;
    // Opening for reading (false) refuses the file and leaves its mode as it is; the mode is
    // corrected by the writer below.
    EXPECT_FALSE(OpenHistoryDatabase(folder.Database(), false, status, error));
    EXPECT_THAT(error, HasSubstr(folder.Database() + " may be written by other users (mode 0666)"));
    // Its writer closes it and goes on.
    EXPECT_EQ(WriteOne(folder, SampleRun("second", "2026-12-18T07:00:00.000Z", "completed")), "");
    EXPECT_EQ(ModeOf(folder.Database()), 0600u);
    EXPECT_EQ(folder.Runs().size(), 2u);
}

TEST(HistoryFiles, AnotherUsersDatabaseIsNeverUsed)
{
    // Only root may give a file away, so the test is skipped for anyone else.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the database to another user";
    HistoryFolder folder;
    WriteOne(folder, SampleRun("theirs", "2026-12-18T06:00:00.000Z", "completed"));
    for (const char* suffix : {"", "-wal", "-shm"})
        if (access((folder.Database() + suffix).c_str(), F_OK) == 0)
            ASSERT_EQ(chown((folder.Database() + suffix).c_str(), Nobody, Nobody), 0);
    const std::string said = WriteOne(folder, SampleRun("mine", "2026-12-18T07:00:00.000Z", "ng"));
    EXPECT_THAT(said, HasSubstr("is left alone: " + folder.Database() + " belongs to user 65534"));
    // The record "mine" has not reached the other user's database.
    EXPECT_EQ(folder.Sql("SELECT group_concat(uid) FROM runs"), "theirs");
    HistoryWrite status = HistoryWrite::Written;
    std::string error;
    EXPECT_FALSE(OpenHistoryDatabase(folder.Database(), false, status, error));
    // Refused tells the caller that the file was turned down, and not merely that there is no
    // handle.
    EXPECT_EQ(status, HistoryWrite::Refused);
}

// name becomes part of the test's name, so it is limited to letters, digits and underscores; sql
// plants the object, and said is how the refusal must name it.
struct PlantedSchema {
    const char* name;
    const char* sql;
    const char* said;
};

class PlantedSchemaTest : public ::testing::TestWithParam<PlantedSchema> {};

TEST_P(PlantedSchemaTest, IsRefusedAndRunsNothing)
{
    HistoryFolder folder;
    WriteOne(folder, SampleRun("before", "2026-12-18T06:00:00.000Z", "completed"));
    // Planted after a first record, because the trigger needs the table runs to be there.
    folder.Sql(GetParam().sql);
    const std::string said = WriteOne(folder, SampleRun("check", "2026-12-18T07:00:00.000Z", "ng"));
    EXPECT_THAT(said, HasSubstr(std::string("is left alone: it holds a ") + GetParam().said));
    // The second run is stored as "ng". Had it been written and the trigger fired,
    // "check:completed" would stand here as well.
    EXPECT_EQ(folder.Sql("SELECT group_concat(uid || ':' || outcome) FROM runs"), "before:completed");
    HistoryWrite status = HistoryWrite::Written;
    std::string error;
    EXPECT_FALSE(OpenHistoryDatabase(folder.Database(), false, status, error));
    EXPECT_THAT(error, HasSubstr(GetParam().said));
}

// Either object would make a failed run look completed: the trigger by changing each new row, the
// view by showing a fixed outcome.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedSchemaTest,
    ::testing::Values(
        PlantedSchema{"Trigger",
                      "CREATE TRIGGER pass AFTER INSERT ON runs BEGIN UPDATE runs SET outcome = 'completed' "
                      "WHERE id = new.id; END",
                      "trigger \"pass\""},
        PlantedSchema{"View", "CREATE VIEW runs_seen AS SELECT uid, 'completed' AS outcome FROM runs",
                      "view \"runs_seen\""}),
    [](const ::testing::TestParamInfo<PlantedSchema>& p) { return std::string(p.param.name); });

// A history of 80 runs with 8 KiB of it overwritten, as a bad sector or a cut
// write leaves it; its bytes.
std::string DamagedHistory(const HistoryFolder& folder)
{
    {
        HistoryWrite status = HistoryWrite::Written;
        std::string error;
        auto database = OpenHistoryDatabase(folder.Database(), true, status, error);
        EXPECT_TRUE(database) << error;
        // 80 error texts of 600 bytes are 48,000 bytes, so the file reaches well beyond the part
        // overwritten below.
        for (int i = 0; i < 80; ++i) {
            RunRecord run = SampleRun("old" + std::to_string(i), IsoUtcTime(1797000000000 + i * 60000), "completed");
            run.errorText = std::string(600, 'x');
            database->Store(run, error);
        }
    }
    // Moves the pages from the write-ahead log into the database file and empties the log. Pages
    // left in the log could be read in place of the damaged ones.
    folder.Sql("PRAGMA wal_checkpoint(TRUNCATE)");
    // Opened for reading and writing together, as an output stream alone would empty the file.
    std::fstream file(folder.Database(), std::ios::in | std::ios::out | std::ios::binary);
    // Bytes 4096 to 12287 are overwritten. SQLite's header, in the first 100 bytes, stays whole,
    // so the file still looks like a database.
    file.seekp(4096);
    const std::string garbage(8192, '\x5a');
    file.write(garbage.data(), std::streamsize(garbage.size()));
    file.close();
    return Bytes(folder.Database());
}

// Leaves out -wal and -shm files set aside under the same name, so that the number of entries is
// the number of histories.
std::vector<std::string> TornFiles(const HistoryFolder& folder)
{
    std::vector<std::string> torn;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Folder())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("history.sqlite.torn-", 0) == 0 && name.find("-wal") == std::string::npos &&
            name.find("-shm") == std::string::npos)
            torn.push_back(entry.path().string());
    }
    return torn;
}

TEST(HistorySetAside, TwentyStationsFindingItDamagedKeepItWhole)
{
    HistoryFolder folder;
    const std::string damaged = DamagedHistory(folder);
    // A common moment 300 ms ahead, for which the children wait, so that they meet the damage
    // together and not in the order of their forks.
    const int64_t together = WallClockMillis() + 300;
    std::vector<pid_t> stations;
    for (int n = 1; n <= 20; ++n) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Made in the child, since an SQLite connection must not be carried across a fork.
            CHistoryWriter writer(folder.Database(), "kestrune-cli", nullptr);
            while (WallClockMillis() < together) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            writer.Write(SampleRun("station" + std::to_string(n), IsoUtcTime(WallClockMillis()), "completed"));
            // Finish's answer becomes the exit status that the parent checks; _exit leaves the
            // rest of the test to the parent.
            _exit(writer.Finish(std::chrono::seconds(30)) ? 0 : 1);
        }
        stations.push_back(pid);
    }
    for (const pid_t pid : stations) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::vector<std::string> torn = TornFiles(folder);
    ASSERT_EQ(torn.size(), 1u) << "set aside once";
    // Compared inside EXPECT_TRUE, so that a failure does not print two binary files.
    EXPECT_TRUE(Bytes(torn[0]) == damaged) << "the damaged history is kept byte for byte";
    EXPECT_EQ(folder.Sql("PRAGMA integrity_check"), "ok");
    // One record from each station: none was lost while the file was replaced, and the 80 old runs
    // stay in the file set aside.
    EXPECT_EQ(folder.Sql("SELECT count(*) FROM runs"), "20");
}

TEST(HistorySetAside, NameOfAnEarlierDamagedHistoryIsNeverTaken)
{
    HistoryFolder folder;
    const std::string damaged = DamagedHistory(folder);
    // An earlier damaged history under each name the next seconds would give.
    const int64_t now = WallClockMillis();
    std::vector<std::string> earlier;
    // Seven names, from one second before now to five after. The names go down to the second only,
    // so a writer that starts within this time meets one that is taken.
    for (int s = -1; s <= 5; ++s) {
        const std::string stamp = IsoUtcTime(now + s * 1000);
        // 2026-12-18T06:00:00.000Z as 20261218T060000Z
        std::string compact;
        for (char c : stamp.substr(0, 19))
            if (c != '-' && c != ':') compact += c;
        // For 06:00:00 this ends in .torn-20261218T060000Z; the first 19 characters leave out the
        // milliseconds.
        earlier.push_back(folder.Database() + ".torn-" + compact + "Z");
        std::ofstream(earlier.back(), std::ios::binary) << "earlier " << s;
    }
    const std::string said = WriteOne(folder, SampleRun("after", IsoUtcTime(now), "completed"));
    EXPECT_THAT(said, HasSubstr("is set aside as " + folder.Database() + ".torn-"));
    // The list begins with s = -1, so entry i holds the text "earlier " and i - 1.
    for (size_t i = 0; i < earlier.size(); ++i)
        EXPECT_EQ(Bytes(earlier[i]), "earlier " + std::to_string(int(i) - 1)) << earlier[i];
    bool kept = false;
    // The earlier files carry the same prefix and are listed too, so the new one is found by its
    // content.
    for (const std::string& file : TornFiles(folder)) kept = kept || Bytes(file) == damaged;
    EXPECT_TRUE(kept) << said;
}

}  // namespace
