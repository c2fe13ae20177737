// Which stations a supervisor sees running, ended or lost.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "automatic/private_table.h"
#include "package/station_reader.h"
#include "package/station_run.h"
#include "platform/process_identity.h"

namespace {

// A child that has ended: reaped (reaped true) or left a zombie.
pid_t EndedChild(bool reaped)
{
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    if (reaped) {
        waitpid(pid, nullptr, 0);
    } else {
        siginfo_t info{};
        // Blocks until the child has ended, so the pid is certainly a zombie's when it is
        // returned. WNOWAIT leaves it to be reaped, which the caller must do.
        waitid(P_PID, pid, &info, WEXITED | WNOWAIT);  // ended, still unreaped
    }
    return pid;
}

struct LifeCase {
    const char* name;
    uint32_t state;
    int pidKind;           // 0 this process, 1 a reaped child, 2 a zombie child
    int64_t heartbeatAge;  // ms before now
    bool otherStart;       // the pid with another process start time (reused)
    StationLife life;
};

// The three Lost rows with a fresh heartbeat show that a recent beat alone does not make a station
// running: its process must also be alive, not a zombie, and the same one. The ended row is the
// reverse: its pid is reaped and its heartbeat a minute old, yet the state decides.
const LifeCase lifeCases[] = {
    {"never_ran", StationNeverRan, 0, 0, false, StationLife::Idle},
    {"running", StationRunning, 0, 400, false, StationLife::Running},
    {"ended_whatever_its_process", StationEnded, 1, 60000, false, StationLife::Ended},
    {"process_gone", StationRunning, 1, 100, false, StationLife::Lost},
    {"zombie", StationRunning, 2, 100, false, StationLife::Lost},
    {"pid_reused", StationRunning, 0, 100, true, StationLife::Lost},
    {"heartbeat_stale", StationRunning, 0, HeartbeatStaleMs + 1000, false, StationLife::Lost},
};

class StationLifeTest : public ::testing::TestWithParam<LifeCase> {};

TEST_P(StationLifeTest, FromTheLivenessRecord)
{
    const LifeCase& c = GetParam();
    const pid_t child = c.pidKind == 0 ? 0 : EndedChild(c.pidKind == 1);
    StationLivenessRecord record{};
    record.state = c.state;
    record.pid = c.pidKind == 0 ? getpid() : child;
    record.processStart = ProcessStartTicks(getpid()) + (c.otherStart ? 1 : 0);
    const int64_t now = WallClockMillis();
    // Keeps start, heartbeat and now in order: an age of 400 gives a start 60400 ms and a
    // heartbeat 400 ms before now.
    record.startMs = now - 60000 - c.heartbeatAge;
    record.heartbeatMs = now - c.heartbeatAge;
    record.endMs = record.heartbeatMs;
    EXPECT_EQ(LifeOf(record, now), c.life);
    if (c.pidKind == 2) waitpid(child, nullptr, 0);
}

// What no station writes: shown as corrupt, never as a run with absurd ages.
TEST(StationReader, CorruptLivenessRecordsAreShownAsCorrupt)
{
    const int64_t now = WallClockMillis();
    // One good record is the base of every corruption below. It is asserted Running first, so a
    // Corrupt result can only come from what the row changed.
    StationLivenessRecord sound{};
    sound.state = StationRunning;
    sound.pid = getpid();
    sound.processStart = ProcessStartTicks(getpid());
    sound.startMs = now - 1000;
    sound.heartbeatMs = now - 100;
    ASSERT_EQ(LifeOf(sound, now), StationLife::Running);

    struct Corruption {
        const char* name;
        void (*apply)(StationLivenessRecord&);
    };
    // The heartbeat at the far end is one whose age cannot be worked out: now - (INT64_MIN + 1)
    // overflows int64_t, so the value has to be rejected by its range before any subtraction. The
    // last row changes the state as well as the end, since endMs is 0 in the running record and
    // that is accepted.
    const Corruption corruptions[] = {
        {"unknown state", [](StationLivenessRecord& r) { r.state = 7; }},
        {"no pid", [](StationLivenessRecord& r) { r.pid = 0; }},
        {"negative pid", [](StationLivenessRecord& r) { r.pid = -5; }},
        {"heartbeat at the far end", [](StationLivenessRecord& r) { r.heartbeatMs = INT64_MIN + 1; }},
        {"heartbeat far ahead", [](StationLivenessRecord& r) { r.heartbeatMs = INT64_MAX; }},
        {"start before 2000", [](StationLivenessRecord& r) { r.startMs = 1000; }},
        {"ended without an end",
         [](StationLivenessRecord& r) {
             r.state = StationEnded;
             r.endMs = -1;
         }},
    };
    for (const Corruption& c : corruptions) {
        SCOPED_TRACE(c.name);
        StationLivenessRecord record = sound;
        c.apply(record);
        EXPECT_EQ(LifeOf(record, now), StationLife::Corrupt);
        EXPECT_FALSE(KnownRun(LifeOf(record, now)));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StationLifeTest, ::testing::ValuesIn(lifeCases),
                         [](const ::testing::TestParamInfo<LifeCase>& p) { return std::string(p.param.name); });

TEST(StationReader, LivenessBesideTheTableFromBeginToEnd)
{
    // Made before any table or view: neither Open nor ReadStationTable is given a name, so they
    // depend on the one this object has set up.
    PrivateStationTable table("kestrune-reader-test");
    CStationTable writer;
    ASSERT_EQ(writer.Open(), 1);
    StationTableView view;
    ASSERT_EQ(ReadStationTable(view), 1);
    EXPECT_FALSE(view.hasLiveness);
    EXPECT_EQ(view.statusName, table.Name() + ".status");

    CStationLiveness liveness;
    // Stations count from 1 and view.stations from 0, so station 12 is read at index 11.
    ASSERT_EQ(liveness.Begin(12), 1);
    ASSERT_EQ(ReadStationTable(view), 1);
    ASSERT_TRUE(view.hasLiveness);
    const StationView& station = view.stations[11];
    EXPECT_EQ(station.life, StationLife::Running);
    EXPECT_EQ(station.liveness.pid, getpid());
    // Copied out, because station refers into view and the loop below fills view again.
    const int64_t started = station.liveness.startMs;
    EXPECT_EQ(view.stations[10].life, StationLife::Idle);

    // The heartbeat is renewed while the run goes on.
    int64_t beat = started;
    // Waits up to 100 times 50 ms, five seconds in all, and leaves as soon as a changed heartbeat
    // is read.
    for (int i = 0; i < 100 && beat == started; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(ReadStationTable(view), 1);
        beat = view.stations[11].liveness.heartbeatMs;
    }
    EXPECT_GT(beat, started);

    liveness.End(5);
    liveness.Close();
    ASSERT_EQ(ReadStationTable(view), 1);
    EXPECT_EQ(view.stations[11].life, StationLife::Ended);
    EXPECT_EQ(view.stations[11].liveness.resultCode, 5);
    EXPECT_EQ(view.stations[11].liveness.startMs, started);
    EXPECT_GE(view.stations[11].liveness.endMs, started);
}

// A record the station could not clear (here: a table it may only read) is
// still the previous run's, and the liveness does not claim it for this one.
TEST(StationReader, RecordThatCouldNotBeClearedIsNotClaimedForTheRun)
{
    PrivateStationTable table("kestrune-reader-test");
    CStationTable writer;
    ASSERT_EQ(writer.Open(), 1);
    CStationTable readOnly;
    ASSERT_EQ(readOnly.OpenReadOnly(), 1);
    // BeginStationRun returns 1 in both passes. The difference is in recordStartMs, which equals
    // the run's own startMs when the record was cleared and is 0 when it was not.
    for (CStationTable* run : {&readOnly, &writer}) {
        CStationLiveness liveness;
        ASSERT_EQ(BeginStationRun(*run, liveness, 7), 1);
        StationTableView view;
        ASSERT_EQ(ReadStationTable(view), 1);
        const StationLivenessRecord& record = view.stations[6].liveness;
        EXPECT_EQ(record.recordStartMs, run == &writer ? record.startMs : 0) << (run == &writer ? "cleared" : "not");
        liveness.Close();
    }
}

// The liveness records cut short under a running station: its next store
// neither faults nor is lost.
TEST(StationReader, LivenessCutShortUnderARunningStation)
{
    PrivateStationTable table("kestrune-reader-cut");
    CStationTable writer;
    ASSERT_EQ(writer.Open(), 1);
    CStationLiveness liveness;
    ASSERT_EQ(liveness.Begin(3), 1);
    const int fd = shm_open((table.Name() + ".status").c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    // A store through a mapping past the object's new end would raise SIGBUS, and the cut also
    // throws away what Begin had stored.
    ASSERT_EQ(ftruncate(fd, 0), 0);
    close(fd);
    liveness.End(1);
    StationTableView view;
    ASSERT_EQ(ReadStationTable(view), 1);
    // Ended with result 1 can only have been written after the cut, so the object must have been
    // given room again.
    EXPECT_EQ(view.stations[2].life, StationLife::Ended);
    EXPECT_EQ(view.stations[2].liveness.resultCode, 1);
}

}  // namespace
