// How much of a core kestrune-monitor --serve takes while twenty stations
// run and five browsers follow /events, and how soon a change reaches them.
// Prints its figures; the target is under 2 % of a core and under 500 ms.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench_row.h"
#include "monitor_process.h"
#include "package/station_liveness.h"
#include "package/station_table.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Clients = 5;
constexpr int MeasureSeconds = 20;

// utime + stime of a process, in clock ticks.
long CpuTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold spaces or brackets, so fields are
    // counted from the last ')'. Skipping two characters lands on field 3, the state, which is
    // where the loop starts; utime is field 14 and stime field 15.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

}  // namespace

int main()
{
    const std::string table = "/kestrune-bench-monitor-" + std::to_string(getpid());
    setenv(StationTableNameVariable, table.c_str(), 1);
    CStationTable stations;
    if (!stations.Open()) {
        std::perror("station table");
        return 1;
    }
    // Twenty running stations: this process beats for all of them.
    std::vector<std::unique_ptr<CStationLiveness>> liveness;
    for (int n = 1; n <= StationCount; ++n) {
        liveness.push_back(std::make_unique<CStationLiveness>());
        if (!liveness.back()->Begin(n)) {
            std::perror("liveness records");
            return 1;
        }
    }

    pid_t monitor = -1;
    int port = 0;
    if (!StartServingMonitor(monitor, port)) return 1;

    // Five browsers: read every event; the first also looks for the marks.
    std::atomic<bool> stop{false};
    std::atomic<long> events{0};
    // Guards written, which the writer thread extends while the first browser reads it. The
    // latencies come from that browser alone and are read only after it is joined.
    std::mutex marks;
    std::vector<std::pair<std::string, Clock::time_point>> written;
    std::vector<double> latencies;
    std::vector<std::thread> clients;
    for (int c = 0; c < Clients; ++c)
        clients.emplace_back([&, c] {
            const int fd = Connect(port);
            const std::string request = "GET /events HTTP/1.1\r\nHost: localhost\r\n\r\n";
            if (fd < 0 || write(fd, request.data(), request.size()) < 0) return;
            std::string stream;
            size_t nextMark = 0;
            while (!stop) {
                pollfd p{fd, POLLIN, 0};
                // The 100 ms limit lets a client on a quiet stream notice stop.
                if (poll(&p, 1, 100) <= 0) continue;
                char chunk[65536];
                const ssize_t got = read(fd, chunk, sizeof chunk);
                if (got <= 0) break;
                stream.append(chunk, size_t(got));
                // The text gathers over reads, so an event name split between two chunks is found
                // once the second arrives. Erasing up to and including the line break before the
                // name keeps the same event from matching twice.
                for (size_t at; (at = stream.find("\nevent: stations")) != std::string::npos;) {
                    ++events;
                    stream.erase(0, at + 1);
                }
                if (c != 0) {
                    // These clients only count, so the text is cut to its last 64 KiB once it
                    // passes 1 MiB; the tail may hold the start of an event name.
                    if (stream.size() > 1 << 20) stream.erase(0, stream.size() - 65536);
                    continue;
                }
                std::lock_guard<std::mutex> lock(marks);
                // Marks are looked for in the order they were written, and nextMark moves on only
                // when one is found, so each gives at most one latency.
                while (nextMark < written.size() && stream.find(written[nextMark].first) != std::string::npos) {
                    latencies.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - written[nextMark].second).count());
                    ++nextMark;
                }
            }
            close(fd);
        });

    // The stations: each stores its record five times a second; station 20
    // carries a mark once a second, which the first browser times.
    std::thread writer([&] {
        int tick = 0;
        while (!stop) {
            for (int n = 1; n <= StationCount; ++n) {
                StationRecord record{};
                CopyField(record.statusText, StatusTextSize, "Updating...");
                CopyField(record.captionText, CaptionTextSize, "01/02 MAIN");
                // Steps through 0 to 100 and moves on every tick, so each store is a real change:
                // station 20 has 20 at tick 0 and is back at 0 at tick 81.
                SetProgressOf(record, (tick + n) % 101);
                // Every fifth tick of 200 ms is one second; tick 10 carries Mark-2.
                if (n == StationCount && tick % 5 == 0) {
                    const std::string mark = "Mark-" + std::to_string(tick / 5);
                    CopyField(record.statusText, StatusTextSize, mark.c_str());
                    std::lock_guard<std::mutex> lock(marks);
                    // Listed before StoreRecord below, so the mark is known before any stream can
                    // show it, and the latency includes the store. The closing quote keeps Mark-1
                    // from matching Mark-10.
                    written.emplace_back("\"status\":\"" + mark + "\"", Clock::now());
                }
                stations.StoreRecord(n, record);
            }
            ++tick;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });

    std::this_thread::sleep_for(std::chrono::seconds(2));  // streams open, first events read
    // Ticks and events are taken as differences from here, which leaves the monitor's start and
    // the opening of the streams out of the figures.
    const long startTicks = CpuTicks(monitor);
    const long startEvents = events;
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(MeasureSeconds));
    // Must be read before the monitor is reaped below, as its /proc entry goes away then.
    const long ticks = CpuTicks(monitor) - startTicks;
    // The sleep can run over, so the rates divide by the time that really passed.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long delivered = events - startEvents;

    stop = true;
    // Once the writer and the clients are joined, the latencies can be sorted without the lock.
    writer.join();
    for (std::thread& t : clients) t.join();
    kill(monitor, SIGTERM);
    waitpid(monitor, nullptr, 0);
    for (auto& l : liveness) l->Close();
    shm_unlink(table.c_str());
    shm_unlink((table + ".status").c_str());

    // Ticks become seconds through the system's tick rate: 40 ticks at 100 per second over 20 s
    // are 0.4 s of CPU, or 2 % of a core.
    const double cpu = 100.0 * double(ticks) / double(sysconf(_SC_CLK_TCK)) / seconds;
    std::printf("kestrune-monitor --serve, %d running stations storing 5 records/s each, %d event streams, %.0f s:\n",
                StationCount, Clients, seconds);
    std::printf("  CPU of the monitor: %.2f %% of a core (target: under 2 %%)\n", cpu);
    std::printf("  events delivered: %ld (%.1f per stream per second)\n", delivered,
                double(delivered) / Clients / seconds);
    // Sorting puts the median in the middle and the maximum at the end. Marks seen during the two
    // seconds of warm-up are included.
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty())
        std::printf("  change to event on a stream: median %.0f ms, max %.0f ms over %zu changes (target: under 500 ms)\n",
                    latencies[latencies.size() / 2], latencies.back(), latencies.size());
    char value[32];
    std::snprintf(value, sizeof value, "%.2f %% of a core", cpu);
    // FormatPercent multiplies by 100 itself, so it gets the fraction.
    PrintBenchRow("monitor page server: CPU, 20 stations, 5 streams", value, "one core", FormatPercent(cpu / 100.0),
                  "< 2 %", cpu < 2.0);
    // Without a single timed mark there is no median to index, and the row is left out.
    if (!latencies.empty()) {
        const double median = latencies[latencies.size() / 2];
        std::snprintf(value, sizeof value, "%.0f ms median", median);
        PrintBenchRow("monitor page server: change to event", value, "500 ms", FormatRatio(median / 500.0), "< 500 ms",
                      median < 500.0);
    }
    return 0;
}
