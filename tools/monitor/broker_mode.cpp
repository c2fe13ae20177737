/*
 * Resolves the broker settings, connects a publisher, then reads the station table over and over
 * and hands each view to the station publisher until a stop is requested. Settings that do not
 * resolve or a publisher that does not start end it with 2; a requested stop ends it with 0.
 * Trouble with the table or the broker while running is only reported, and the loop goes on.
 */
#include "broker_mode.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <cstdio>
#include <ctime>
#include <string>

#include "app/mqtt/mqtt_publisher.h"
#include "package/station_json.h"
#include "station_publisher.h"
#include "station_view.h"
#include "platform/console_stop.h"
#include "platform/process_identity.h"

namespace {

// Often enough that a change reaches the broker well within a second.
constexpr long BrokerReadIntervalMs = 200;

// Written by the handler and read by the loop; volatile sig_atomic_t is the type the language lets
// a signal handler set.
volatile std::sig_atomic_t stopRequested = 0;

void OnStop(int) { stopRequested = 1; }

// Wall-clock milliseconds since the epoch: 5 s and 250000000 ns give 5250. Widening before the
// multiplication keeps it from overflowing a narrower time_t.
int64_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

int PublishToBroker(const MqttSettings& settings)
{
    MqttTarget target;
    std::string error;
    if (!ResolveMqttSettings(settings, target, error)) {
        std::fprintf(stderr, "kestrune-monitor: %s\n", error.c_str());
        return 2;
    }
    OnConsoleStop(OnStop);

    const std::string pid = std::to_string(CurrentProcessId());
    CMqttPublisher publisher;
    // Given before Start, so both payloads are known when the connection is made. The pid tells
    // which process a state belongs to.
    publisher.SetPresence(target.topicBase + "/monitor",
                          "{\"state\":\"online\",\"pid\":" + pid + ",\"since\":\"" + IsoTime(NowMs()) + "\"}",
                          "{\"state\":\"offline\",\"pid\":" + pid + "}");
    if (!publisher.Start(target, target.topicBase + "/monitor/" + pid, error)) {
        std::fprintf(stderr, "kestrune-monitor: %s\n", error.c_str());
        return 2;
    }
    std::printf("kestrune-monitor: publishing the station table to %s under %s/ (Ctrl+C ends)\n", settings.url.c_str(),
                target.topicBase.c_str());
    // Output to a pipe or file is buffered, and nothing more is printed there while the loop runs.
    std::fflush(stdout);

    CStationPublisher stations(publisher, target.topicBase);
    std::string tableProblem;
    std::string brokerProblem;
    while (!stopRequested) {
        StationTableView view;
        if (ReadStationTable(view)) {
            // Published without their runs: say why, once.
            const std::string problem = !view.hasTable                ? MissingTableProblem(view)
                                        : view.statusRefusal.empty() ? std::string()
                                                                     : LivenessProblem(view);
            // An empty problem is stored too, so a fault that clears and returns is reported
            // again, while a lasting one is printed once.
            if (problem != tableProblem && !problem.empty()) std::fprintf(stderr, "kestrune-monitor: %s\n", problem.c_str());
            tableProblem = problem;
            stations.Publish(view);
        } else {
            // A monitor may start before the first station: say so once and keep looking.
            const std::string problem = TableProblem(view, errno);
            if (problem != tableProblem) std::fprintf(stderr, "kestrune-monitor: %s\n", problem.c_str());
            tableProblem = problem;
        }
        const std::string problem = publisher.LastProblem();
        if (problem != brokerProblem && !problem.empty())
            std::fprintf(stderr, "kestrune-monitor: %s (trying again)\n", problem.c_str());
        brokerProblem = problem;
        // In slices, so that a stop ends the wait soon.
        for (long waited = 0; waited < BrokerReadIntervalMs && !stopRequested; waited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    publisher.Stop();
    return 0;
}
