// Twenty stations on one database, as a line PC runs them: twenty processes
// that end their runs at the same moment all get their rows; processes
// killed in the middle of a write leave a sound database; a read-only or
// full file system costs the record but never holds up or fails the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "history_fixture.h"
#include "platform/process_identity.h"

using ::testing::HasSubstr;

namespace {

// Runs body in a child process; its exit status (128 + signal when killed).
template <typename Body>
pid_t Fork(Body body)
{
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}

int Reaped(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Station(int n)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

TEST(HistoryStations, TwentyStationsEndingTogetherAllGetTheirRows)
{
    HistoryFolder folder;
    const int64_t together = WallClockMillis() + 500;
    std::vector<pid_t> stations;
    for (int n = 1; n <= 20; ++n) {
        stations.push_back(Fork([&] {
            std::FILE* said = std::fopen(folder.File("said" + Station(n) + ".txt").c_str(), "w");
            CHistoryWriter writer(folder.Database(), "kestrune-cli", said);
            RunRecord run = SampleRun("station" + Station(n), IsoUtcTime(WallClockMillis()), "not-ended");
            run.station = Station(n);
            writer.Write(run);
            while (WallClockMillis() < together) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            run = SampleRun(run.uid, run.started, n % 4 ? "completed" : "failed");
            run.station = Station(n);
            writer.Write(run);
            const bool written = writer.Finish(std::chrono::seconds(30));
            std::fclose(said);
            return written ? 0 : 1;
        }));
    }
    for (size_t i = 0; i < stations.size(); ++i) EXPECT_EQ(Reaped(stations[i]), 0) << "station " << i + 1;

    const std::vector<RunRecord> runs = folder.Runs();
    ASSERT_EQ(runs.size(), 20u);
    int completed = 0;
    for (const RunRecord& run : runs) {
        EXPECT_FALSE(run.ended.empty()) << run.station;
        EXPECT_EQ(run.targets.size(), 0u);  // a query leaves them out; show reads them
        completed += run.outcome == "completed";
    }
    EXPECT_EQ(completed, 15);
    EXPECT_EQ(folder.Sql("SELECT count(*) FROM run_targets"), "40");
    for (int n = 1; n <= 20; ++n)
        EXPECT_EQ(ReadText(folder.File("said" + Station(n) + ".txt")), "") << "station " << n;
}

TEST(HistoryStations, WritersKilledAtTheWriteLeaveASoundDatabase)
{
    HistoryFolder folder;
    std::vector<pid_t> writers;
    for (int n = 1; n <= 6; ++n) {
        writers.push_back(Fork([&] {
            CHistoryWriter writer(folder.Database(), "kestrune-cli", nullptr);
            for (int k = 0;; ++k) {
                const std::string uid = Station(n) + "-" + std::to_string(k);
                const std::string started = IsoUtcTime(WallClockMillis());
                writer.Write(SampleRun(uid, started, "not-ended"));
                writer.Write(SampleRun(uid, started, "completed"));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            return 0;
        }));
    }
    // Killed at moments of their own, somewhere in their writes.
    for (size_t i = 0; i < writers.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60 + 37 * i));
        kill(writers[i], SIGKILL);
        EXPECT_EQ(Reaped(writers[i]), 128 + SIGKILL);
    }

    EXPECT_EQ(folder.Sql("PRAGMA integrity_check"), "ok");
    const std::vector<RunRecord> runs = folder.Runs();
    EXPECT_GT(runs.size(), 6u);
    for (const RunRecord& run : runs) {
        EXPECT_THAT(run.outcome, ::testing::AnyOf("not-ended", "completed")) << run.uid;
        EXPECT_EQ(run.ended.empty(), run.outcome == "not-ended") << run.uid;
    }
    // Every row of a run is there or none is: one transaction a write.
    EXPECT_EQ(folder.Sql("SELECT count(*) FROM runs WHERE (SELECT count(*) FROM run_targets WHERE run = id) != 2"),
              "0");
    CHistoryWriter after(folder.Database(), "kestrune-cli", nullptr);
    after.Write(SampleRun("after", IsoUtcTime(WallClockMillis()), "completed"));
    EXPECT_TRUE(after.Finish(std::chrono::seconds(20)));
}

// A small file system of the test's own, where it may be made read-only or full.
class SmallFileSystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A mount namespace of this process's own where it can have one (the
        // test runner gives one already), so the mount never outlives the test.
        if (geteuid() == 0 && unshare(CLONE_NEWNS) == 0) mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        if (mount("kestrune-history", folder.Folder().c_str(), "tmpfs", 0, "size=512k,mode=0755") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs on " << folder.Folder() << ": " << std::strerror(errno)
                         << " (needs root and a mount namespace)";
        mounted = true;
    }
    void TearDown() override
    {
        if (mounted) umount2(folder.Folder().c_str(), MNT_DETACH);
    }

    // Fills the file system but for `spare` bytes; the filler's path.
    std::string Fill()
    {
        const std::string filler = folder.File("filler");
        const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char> block(4096, 'x');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        close(fd);
        return filler;
    }

    std::string Said() { return ReadText(said); }

    HistoryFolder folder;
    std::string said = "/tmp/kestrune-history-said-" + std::to_string(getpid()) + ".txt";
    bool mounted = false;
};

TEST_F(SmallFileSystem, ReadOnlyDatabaseCostsTheRecordAndSaysSo)
{
    {
        CHistoryWriter first(folder.Database(), "kestrune-cli", nullptr);
        first.Write(SampleRun("before", "2026-12-18T06:00:00.000Z", "completed"));
    }
    ASSERT_EQ(mount(nullptr, folder.Folder().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    std::FILE* messages = std::fopen(said.c_str(), "w");
    const int64_t began = WallClockMillis();
    {
        CHistoryWriter writer(folder.Database(), "kestrune-cli", messages);
        writer.Write(SampleRun("during", "2026-12-18T07:00:00.000Z", "completed"));
        // The run's own hand-over never waits.
        EXPECT_LT(WallClockMillis() - began, 100);
        EXPECT_FALSE(writer.Finish(std::chrono::milliseconds(600)));
    }
    std::fclose(messages);
    EXPECT_THAT(Said(), HasSubstr("the run history " + folder.Database() + " could not be written"));
    EXPECT_THAT(Said(), HasSubstr("trying again in the background"));
    EXPECT_THAT(Said(), HasSubstr("the update run begun 2026-12-18T07:00:00.000Z is not recorded there"));
    mount(nullptr, folder.Folder().c_str(), nullptr, MS_REMOUNT, nullptr);
    const std::vector<RunRecord> runs = folder.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].uid, "before");
    std::remove(said.c_str());
}

TEST_F(SmallFileSystem, FullDiskIsRetriedInTheBackgroundAndTheRecordSaysItWasLate)
{
    {
        CHistoryWriter first(folder.Database(), "kestrune-cli", nullptr);
        first.Write(SampleRun("before", "2026-12-18T06:00:00.000Z", "completed"));
    }
    const std::string filler = Fill();
    std::FILE* messages = std::fopen(said.c_str(), "w");
    {
        CHistoryWriter writer(folder.Database(), "kestrune-cli", messages);
        RunRecord big = SampleRun("during", "2026-12-18T07:00:00.000Z", "completed");
        big.errorText = std::string(64 * 1024, 'e');  // more than any free page holds
        writer.Write(big);
        for (int i = 0; i < 200 && Said().find("trying again") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_THAT(Said(), HasSubstr("could not be written"));
        std::remove(filler.c_str());  // space again, as after the line's clean-up
        EXPECT_TRUE(writer.Finish(std::chrono::seconds(20)));
    }
    std::fclose(messages);
    const std::vector<RunRecord> runs = folder.Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].uid, "during");
    EXPECT_THAT(runs[0].note, HasSubstr("written late"));
    EXPECT_EQ(folder.Sql("PRAGMA integrity_check"), "ok");
    std::remove(said.c_str());
}

}  // namespace
