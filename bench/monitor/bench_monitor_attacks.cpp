// kestrune-monitor --serve under three attacks at once, from this machine's
// own address as a hostile local user would send them: endless header lines,
// requests with thousands of ranges, and 48 heads sent a byte a second
// (sent again as soon as the monitor drops them). Prints the monitor's peak
// resident memory and how /stations.json answers meanwhile.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "bench_row.h"
#include "monitor_process.h"
#include "package/station_table.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int AttackSeconds = 12;
constexpr int SlowClients = 48;
// Decimal megabytes, matching the division by 1e6 in the printout. The flood ends at this total or
// at the end of the run, whichever comes first.
constexpr long long FloodBytes = 200LL * 1000 * 1000;

// Sends request and reads the reply to its end; its size, or -1.
long Fetch(int port, const std::string& request)
{
    const int fd = Connect(port);
    if (fd < 0) return -1;
    // MSG_NOSIGNAL turns a connection closed by the monitor into an error return; otherwise
    // SIGPIPE would end the whole bench. A partial send also counts as a failure.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
        close(fd);
        return -1;
    }
    long size = 0;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The end of a reply is the monitor closing the connection, hence the Connection: close in
        // the requests. Five seconds of silence also end the loop, and the bytes so far are
        // returned, so a timeout gives 0 or a short size and not -1.
        if (poll(&p, 1, 5000) <= 0) break;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        size += n;
    }
    close(fd);
    return size;
}

}  // namespace

int main()
{
    const std::string table = "/kestrune-bench-attacks-" + std::to_string(getpid());
    // Set before the table is opened and the monitor started, so both can find the same name; the
    // process id in it keeps parallel runs apart.
    setenv(StationTableNameVariable, table.c_str(), 1);
    CStationTable stations;
    pid_t monitor = -1;
    int port = 0;
    if (!stations.Open() || !StartServingMonitor(monitor, port)) return 1;
    std::atomic<bool> stop{false};
    const auto until = Clock::now() + std::chrono::seconds(AttackSeconds);

    // Header lines, 200 MB offered on connection after connection.
    std::atomic<long long> offered{0};
    std::atomic<int> floods{0};
    std::thread flood([&] {
        const std::string line = "X-Flood: " + std::string(1000, 'x') + "\r\n";
        // No empty line ever follows, so the request head never ends. Each added line is 1011
        // bytes, which brings the block to 65,748 bytes.
        std::string block = "GET / HTTP/1.1\r\nHost: localhost\r\n";
        while (block.size() < 65536) block += line;
        while (!stop && offered < FloodBytes) {
            const int fd = Connect(port);
            if (fd < 0) continue;
            ++floods;
            // send may take only part of the block; n counts what the socket accepted, not what
            // the monitor has read. An error means the connection was dropped, and the outer loop
            // opens the next.
            for (ssize_t n; !stop && offered < FloodBytes && (n = send(fd, block.data(), block.size(), MSG_NOSIGNAL)) > 0;)
                offered += n;
            close(fd);
        }
    });
    // Ranges: /monitor.js asked for 2,700 times over in each request.
    std::atomic<long> rangeReplies{0}, largestReply{0};
    std::string ranges = "Range: bytes=0-";
    // The first range plus 2,699 more make 2,700, each asking for the whole file, in a header of
    // about 8 KB. A server that honoured them all would send the file 2,700 times, which
    // largestReply would show.
    for (int i = 1; i < 2700; ++i) ranges += ",0-";
    const std::string rangeRequest =
        "GET /monitor.js HTTP/1.1\r\nHost: localhost\r\n" + ranges + "\r\nConnection: close\r\n\r\n";
    std::vector<std::thread> rangers;
    for (int t = 0; t < 4; ++t)
        rangers.emplace_back([&] {
            while (!stop) {
                const long size = Fetch(port, rangeRequest);
                if (size < 0) continue;
                ++rangeReplies;
                long largest = largestReply;
                // Keeps a maximum shared by four threads without a lock. A failed exchange reloads
                // largest: with size 900 against 500, if another thread stores 1200 first, largest
                // becomes 1200 and the loop ends.
                while (size > largest && !largestReply.compare_exchange_weak(largest, size)) {
                }
            }
        });
    // Slow heads, one byte a second each, reconnecting when dropped.
    std::thread slow([&] {
        std::vector<int> fds(SlowClients, -1);
        for (size_t tick = 0; !stop; ++tick) {
            for (int& fd : fds) {
                if (fd < 0) fd = Connect(port);
                // No line break is ever sent, so not even the first line of the head is completed.
                const char byte = tick == 0 ? 'G' : 'a';
                if (fd >= 0 && send(fd, &byte, 1, MSG_NOSIGNAL) != 1) {
                    close(fd);
                    // The slot is filled again on the next tick, a second later, so about 48 slow
                    // connections stay open throughout.
                    fd = -1;
                }
            }
            // The second is slept in tenths so that the thread notices stop quickly and the join
            // below does not wait long.
            for (int i = 0; i < 10 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (int fd : fds)
            if (fd >= 0) close(fd);
    });

    // Meanwhile a supervisor's tool reads the table ten times a second.
    std::vector<double> answers;
    int unanswered = 0;
    const std::string tableRequest = "GET /stations.json HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    while (Clock::now() < until) {
        // The time covers connecting, sending and reading up to the close, not just the first
        // byte.
        const auto start = Clock::now();
        const long got = Fetch(port, tableRequest);
        if (got <= 1000) std::fprintf(stderr, "unanswered: %ld\n", got);
        // A full table is taken to be more than 1000 bytes, so a refused connection (-1), a
        // timeout without data (0) and a short error reply all count as unanswered.
        if (got > 1000)
            answers.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        else
            ++unanswered;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The threads are joined before the monitor is ended, so their last requests still meet a
    // running server and the counters are final when printed.
    stop = true;
    flood.join();
    for (std::thread& t : rangers) t.join();
    slow.join();
    kill(monitor, SIGTERM);
    rusage usage{};
    int status = 0;
    // wait4 gives the usage of this one child, complete only once it has ended; its ru_maxrss is
    // in KiB.
    wait4(monitor, &status, 0, &usage);
    // Shared memory names outlive the processes that use them, so both are removed here.
    shm_unlink(table.c_str());
    shm_unlink((table + ".status").c_str());

    const double peakMiB = double(usage.ru_maxrss) / 1024.0;
    std::sort(answers.begin(), answers.end());
    // For an even count this is the upper of the two middle values. Without answers it is 0, which
    // is why the table row below also requires answers not to be empty.
    const double median = answers.empty() ? 0 : answers[answers.size() / 2];
    const double slowest = answers.empty() ? 0 : answers.back();
    std::printf("kestrune-monitor --serve under three attacks at once for %d s, all from 127.0.0.1:\n", AttackSeconds);
    std::printf("  header flood: %.0f MB offered on %d connections\n", double(offered) / 1e6, int(floods));
    std::printf("  range requests (2,700 ranges each): %ld answered, largest reply %ld bytes\n", long(rangeReplies),
                long(largestReply));
    std::printf("  slow heads: %d, one byte a second, sent again when dropped\n", SlowClients);
    std::printf("  /stations.json ten times a second: %zu answered (median %.1f ms, slowest %.1f ms), %d not\n",
                answers.size(), median, slowest, unanswered);
    std::printf("  peak resident memory of the monitor: %.1f MiB (target: under 64 MiB)\n", peakMiB);
    char value[48];
    std::snprintf(value, sizeof value, "%.1f MiB", peakMiB);
    PrintBenchRow("monitor page server: peak memory under attack", value, "64 MiB", FormatRatio(peakMiB / 64.0),
                  "< 64 MiB", peakMiB < 64.0);
    std::snprintf(value, sizeof value, "%.1f ms slowest, %d unanswered", slowest, unanswered);
    PrintBenchRow("monitor page server: table under attack", value, "500 ms", FormatRatio(slowest / 500.0),
                  "< 500 ms, all answered", slowest < 500.0 && unanswered == 0 && !answers.empty());
    // A missed goal shows only in the rows; the exit code is 1 just when the table or the monitor
    // could not be started.
    return 0;
}
