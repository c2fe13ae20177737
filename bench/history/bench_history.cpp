// What the run history costs: the CPU time of one run's records (written at
// the start and at the end, twenty targets) in a database that already holds
// thousands of runs, against the 0.1 % of a run's pauses and line time the
// history may take; and how long twenty stations that end at the same moment
// take until every record is stored.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/history/history_writer.h"
#include "bench_row.h"
#include "platform/process_identity.h"

namespace {

// The demo package's Ethernet run: its fixed pauses and line time, in seconds
// (bench_update_run measures them; about this on any machine).
constexpr double RunPausesAndLine = 75.0;
constexpr int StoredRuns = 5000;
constexpr int MeasuredRuns = 200;

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

RunRecord Run(int n, const std::string& station)
{
    RunRecord run;
    run.uid = "bench-" + station + "-" + std::to_string(n);
    run.started = IsoUtcTime(WallClockMillis());
    run.host = "line-pc";
    run.station = station;
    run.program = "kestrune-cli";
    run.command = "/" + station;
    run.link = "ethernet";
    run.address = "192.168.0.20";
    run.packageFile = "KPLZ_MDX770RQ_R0039.bin";
    run.packageSha256 = std::string(64, 'a');
    run.outcome = "not-ended";
    for (uint8_t id = 1; id <= 20; ++id) {
        TargetRunRecord target;
        target.id = id;
        target.name = "TARGET" + std::to_string(id);
        target.versionBefore = "0122";
        target.versionWritten = "01.23";
        target.outcome = "written";
        target.checkKind = "target-value";
        target.checkOutcome = "passed";
        target.bytes = 65536;
        run.targets.push_back(target);
    }
    return run;
}

RunRecord Ended(RunRecord run)
{
    run.ended = IsoUtcTime(WallClockMillis());
    run.outcome = "completed";
    run.resultCode = 0;
    return run;
}

}  // namespace

int main()
{
    char pattern[] = "/tmp/kestrune-bench-history-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (!folder) return 1;
    const std::string database = std::string(folder) + "/history.sqlite";

    // A database of a busy line: thousands of runs already in it.
    {
        CHistoryWriter filler(database, "bench_history");
        for (int n = 0; n < StoredRuns; ++n) filler.Write(Ended(Run(n, "01")));
        filler.Finish(std::chrono::minutes(5));
    }

    // One run's records as a run hands them over, the writer's thread
    // included: opened, the start and the end written, closed.
    double cpu = 0;
    {
        for (int n = 0; n < MeasuredRuns; ++n) {
            const double before = CpuSeconds();
            CHistoryWriter writer(database, "bench_history");
            const RunRecord run = Run(2 * StoredRuns + n, "03");
            writer.Write(run);
            writer.Write(Ended(run));
            writer.Finish(std::chrono::seconds(30));
            cpu += CpuSeconds() - before;
        }
    }
    const double cpuPerRun = cpu / MeasuredRuns;
    const double share = cpuPerRun / RunPausesAndLine;
    std::printf("run history: %d runs stored, %d runs measured (a writer opened, start and end written, closed)\n",
                StoredRuns, MeasuredRuns);
    std::printf("  CPU per run      %8.3f ms  (%.4f %% of a %.0f s run)\n", cpuPerRun * 1000, share * 100,
                RunPausesAndLine);
    char measured[48], reference[64];
    std::snprintf(measured, sizeof measured, "%.2f ms CPU", cpuPerRun * 1000);
    std::snprintf(reference, sizeof reference, "%.0f s pauses + line", RunPausesAndLine);
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.4f %%", share * 100);
    PrintBenchRow("run history: cost per run", measured, reference, percent, "< 0.1 %", share < 0.001);

    // Twenty stations ending at the same moment, each a process of its own.
    const int64_t together = WallClockMillis() + 300;
    std::vector<pid_t> stations;
    for (int n = 1; n <= 20; ++n) {
        const pid_t pid = fork();
        if (pid == 0) {
            char station[8];
            std::snprintf(station, sizeof station, "%02d", n);
            CHistoryWriter writer(database, "bench_history");
            const RunRecord run = Run(0, station);
            writer.Write(run);
            while (WallClockMillis() < together) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            writer.Write(Ended(run));
            _exit(writer.Finish(std::chrono::seconds(30)) ? 0 : 1);
        }
        stations.push_back(pid);
    }
    int failures = 0;
    for (pid_t pid : stations) {
        int status = 0;
        waitpid(pid, &status, 0);
        failures += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const double allStored = double(WallClockMillis() - together) / 1000.0;
    std::printf("  twenty stations ending together: all stored after %.3f s, %d not stored\n", allStored, failures);
    char took[32];
    std::snprintf(took, sizeof took, "%.3f s", allStored);
    PrintBenchRow("run history: twenty stations ending together", took, "5 s busy time-out",
                  FormatRatio(allStored / 5.0), "< 1 s, all", failures == 0 && allStored < 1.0);

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
