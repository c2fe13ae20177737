// Which stations a supervisor sees running, ended or lost.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "automatic/private_table.h"
#include "package/station_reader.h"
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
        waitid(P_PID, pid, &info, WEXITED | WNOWAIT);  // ended, still unreaped
    }
    return pid;
}

struct LifeCase {
    const char* name;
    uint32_t state;
    int pidKind;          // 0 this process, 1 a reaped child, 2 a zombie child
    int64_t heartbeatAge; // ms before now
    bool otherStart;      // the pid with another process start time (reused)
    StationLife life;
};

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
    record.heartbeatMs = now - c.heartbeatAge;
    EXPECT_EQ(LifeOf(record, now), c.life);
    if (c.pidKind == 2) waitpid(child, nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, StationLifeTest, ::testing::ValuesIn(lifeCases),
                         [](const ::testing::TestParamInfo<LifeCase>& p) { return std::string(p.param.name); });

TEST(StationReader, LivenessBesideTheTableFromBeginToEnd)
{
    PrivateStationTable table("kestrune-reader-test");
    CStationTable writer;
    ASSERT_EQ(writer.Open(), 1);
    StationTableView view;
    ASSERT_EQ(ReadStationTable(view), 1);
    EXPECT_FALSE(view.hasLiveness);
    EXPECT_EQ(view.statusName, table.Name() + ".status");

    CStationLiveness liveness;
    ASSERT_EQ(liveness.Begin(12), 1);
    ASSERT_EQ(ReadStationTable(view), 1);
    ASSERT_TRUE(view.hasLiveness);
    const StationView& station = view.stations[11];
    EXPECT_EQ(station.life, StationLife::Running);
    EXPECT_EQ(station.liveness.pid, getpid());
    const int64_t started = station.liveness.startMs;
    EXPECT_EQ(view.stations[10].life, StationLife::Idle);

    // The heartbeat is renewed while the run goes on.
    int64_t beat = started;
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

}  // namespace
