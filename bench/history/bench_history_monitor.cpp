// What a large run history costs kestrune-monitor --serve: its peak memory
// and its CPU while nothing changes, with 300,000 runs of the last day (a
// fifth of them failed with long error texts) against a history of two runs.
// The page shows each station's last runs and twelve hours of counts, so the
// goal is the same memory as with two runs (within half again) and an idle
// monitor under 1 % of a core.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/history/history_writer.h"
#include "bench_row.h"
#include "monitor/monitor_process.h"
#include "package/station_table.h"
#include "platform/process_identity.h"

namespace {

constexpr int LargeHistory = 300000;
constexpr int IdleSeconds = 10;

// A history of `runs` runs spread over the last 24 hours, made whole in one
// transaction after a writer has made the database as every station does.
bool MakeHistory(const std::string& database, int runs)
{
    {
        CHistoryWriter writer(database, "bench_history_monitor");
        RunRecord run;
        run.uid = "bench-first";
        run.started = IsoUtcTime(WallClockMillis());
        run.ended = run.started;
        run.command = "update";
        run.outcome = "completed";
        writer.Write(run);
        if (!writer.Finish(std::chrono::seconds(30))) return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) return false;
    const std::string sql =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(runs - 1) +
        ") INSERT INTO runs (uid, started, ended, seconds, host, station, program, command, link, address, "
        "package_file, package_sha256, package_release, outcome, result, failed_target, failed_target_name, step, "
        "code, error_text, note) "
        "SELECT 'bench-' || i, strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-' || (i * 86000.0 / " +
        std::to_string(runs) +
        ") || ' seconds'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-' || (i * 86000.0 / " + std::to_string(runs) +
        " - 60) || ' seconds'), 61.5, 'line-pc', printf('%02d', 1 + i % 20), 'kestrune-cli', "
        "'/' || printf('%02d', 1 + i % 20), 'ethernet', '10.0.0.' || (1 + i % 20), 'KPLZ_MDX770RQ_R0039.bin', "
        "hex(randomblob(32)), '00.01', CASE WHEN i % 5 = 0 THEN 'failed' ELSE 'completed' END, i % 5 = 0, "
        "CASE WHEN i % 5 = 0 THEN 2 END, CASE WHEN i % 5 = 0 THEN 'SUB' END, "
        "CASE WHEN i % 5 = 0 THEN 'Update of target' END, CASE WHEN i % 5 = 0 THEN 'E8' END, "
        "CASE WHEN i % 5 = 0 THEN 'Flash ROM erase error ' || hex(randomblob(1024)) END, "
        "CASE WHEN i % 50 = 0 THEN hex(randomblob(2048)) END FROM n";
    char* error = nullptr;
    const bool made = sqlite3_exec(db, ("BEGIN;" + sql + ";COMMIT").c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!made) std::fprintf(stderr, "bench_history_monitor: %s\n", error ? error : "?");
    sqlite3_free(error);
    sqlite3_close(db);
    return made;
}

// A field of /proc/PID/status in KiB (VmHWM: the peak resident memory).
long StatusKiB(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// utime + stime of a process, in clock ticks.
long CpuTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

// /history.json once: true when it holds the twenty stations.
bool PageRead(int port)
{
    const int fd = Connect(port);
    if (fd < 0) return false;
    const std::string request = "GET /history.json HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    if (write(fd, request.data(), request.size()) != ssize_t(request.size())) {
        close(fd);
        return false;
    }
    std::string reply;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) reply.append(buffer, size_t(n));
    close(fd);
    return reply.find("\"station\":\"20\"") != std::string::npos;
}

struct MonitorFigures {
    double peakMiB = -1;
    double idleCore = -1;  // share of one core
};

// The monitor serving the history: its figures after a first read and an idle spell.
bool Measure(const std::string& database, MonitorFigures& figures)
{
    pid_t monitor = -1;
    int port = 0;
    if (!StartServingMonitor(monitor, port, database.c_str())) return false;
    bool served = PageRead(port);
    // Two polls, the first after the start: the monitor has read the history at least twice.
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    served = served && PageRead(port);
    const long before = CpuTicks(monitor);
    std::this_thread::sleep_for(std::chrono::seconds(IdleSeconds));
    const long after = CpuTicks(monitor);
    figures.idleCore = double(after - before) / double(sysconf(_SC_CLK_TCK)) / IdleSeconds;
    figures.peakMiB = double(StatusKiB(monitor, "VmHWM")) / 1024.0;
    kill(monitor, SIGTERM);
    waitpid(monitor, nullptr, 0);
    return served;
}

}  // namespace

int main()
{
    setenv(StationTableNameVariable, ("/kestrune-bench-history-monitor-" + std::to_string(getpid())).c_str(), 1);
    char pattern[] = "/tmp/kestrune-bench-history-monitor-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (!folder) return 1;
    const std::string small = std::string(folder) + "/small.sqlite";
    const std::string large = std::string(folder) + "/large.sqlite";
    MonitorFigures two, many;
    const bool made = MakeHistory(small, 2) && MakeHistory(large, LargeHistory);
    const bool measured = made && Measure(small, two) && Measure(large, many);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!measured) {
        std::fprintf(stderr, "bench_history_monitor: the monitor did not serve the history\n");
        return 1;
    }
    std::printf("kestrune-monitor --serve --history: %d runs of the last day against 2\n", LargeHistory);
    std::printf("  peak memory   %7.1f MiB  (2 runs: %.1f MiB)\n", many.peakMiB, two.peakMiB);
    std::printf("  idle CPU      %7.2f %%    (2 runs: %.2f %%)\n", many.idleCore * 100, two.idleCore * 100);
    char measuredText[48], reference[48];
    std::snprintf(measuredText, sizeof measuredText, "%.1f MiB", many.peakMiB);
    std::snprintf(reference, sizeof reference, "%.1f MiB with 2 runs", two.peakMiB);
    PrintBenchRow("monitor: peak memory, 300,000 runs", measuredText, reference, FormatRatio(many.peakMiB / two.peakMiB),
                  "< 1.5x", many.peakMiB < 1.5 * two.peakMiB);
    std::snprintf(measuredText, sizeof measuredText, "%.2f %% of a core", many.idleCore * 100);
    PrintBenchRow("monitor: idle CPU, 300,000 runs", measuredText, "one core", FormatPercent(many.idleCore), "< 1 %",
                  many.idleCore < 0.01);
    return 0;
}
