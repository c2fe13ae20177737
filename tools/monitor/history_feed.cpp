#include "history_feed.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "app/history/history_database.h"
#include "app/history/history_report.h"
#include "app/history/history_times.h"
#include "platform/process_identity.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr long long HourMillis = 3600000;

bool IsUpdate(const RunRecord& run) { return run.command == "update" || (!run.command.empty() && run.command[0] == '/'); }

}  // namespace

std::string HistoryPageJson(const std::vector<RunRecord>& runs, long long nowMillis, const std::string& problem)
{
    Json stations = Json::array();
    for (int n = 1; n <= 20; ++n) {
        char number[8];
        std::snprintf(number, sizeof number, "%02d", n);
        Json station;
        station["station"] = number;
        Json last = Json::array();
        for (const RunRecord& run : runs) {
            if (run.station != number) continue;
            if (last.empty()) {
                station["address"] = run.address;
                station["package"] = run.packageFile;
                station["release"] = run.packageRelease;
            }
            Json row;
            row["run"] = run.id;
            row["started"] = run.started;
            row["outcome"] = RunOutcomeWord(run);
            if (!run.ended.empty()) row["seconds"] = run.seconds;
            row["failure"] = RunFailureText(run);
            last.push_back(row);
            if (last.size() >= size_t(CHistoryFeed::RunsPerStation)) break;
        }
        station["runs"] = last;
        stations.push_back(station);
    }
    // Whole hours of UTC; the page labels them in its own time.
    const long long thisHour = nowMillis - nowMillis % HourMillis;
    Json hours = Json::array();
    for (int h = CHistoryFeed::ChartHours - 1; h >= 0; --h) {
        const long long from = thisHour - h * HourMillis;
        // Every update of the hour: a run without an end (killed, or still on) too.
        int completed = 0, failed = 0, notEnded = 0;
        for (const RunRecord& run : runs) {
            if (!IsUpdate(run)) continue;
            const long long started = MillisOfUtc(run.started);
            if (started < from || started >= from + HourMillis) continue;
            (run.ended.empty() ? notEnded : run.outcome == "completed" ? completed : failed) += 1;
        }
        Json hour;
        hour["hour"] = IsoUtcTime(from);
        hour["completed"] = completed;
        hour["failed"] = failed;
        hour["notEnded"] = notEnded;
        hours.push_back(hour);
    }
    Json document;
    document["stations"] = stations;
    document["hours"] = hours;
    if (!problem.empty()) document["problem"] = problem;
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void CHistoryFeed::Start()
{
    ReadOnce();
    thread_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            wake_.wait_for(lock, std::chrono::milliseconds(PollIntervalMs), [&] { return stopping_; });
            if (stopping_) break;
            lock.unlock();
            ReadOnce();
            lock.lock();
        }
    });
}

void CHistoryFeed::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::shared_ptr<const std::string> CHistoryFeed::Latest() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
}

void CHistoryFeed::ReadOnce()
{
    const long long now = WallClockMillis();
    std::vector<RunRecord> runs;
    std::string problem;
    struct stat info{};
    if (stat(path_.c_str(), &info) == 0) {
        HistoryWrite status = HistoryWrite::Written;
        std::string error;
        auto database = OpenHistoryDatabase(path_, false, status, error);
        HistoryFilter filter;
        filter.since = IsoUtcTime(now - 24 * HourMillis);
        if (!database || !database->Query(filter, runs, error)) problem = "the run history " + path_ + ": " + error;
    }
    auto document = std::make_shared<const std::string>(HistoryPageJson(runs, now, problem));
    std::lock_guard<std::mutex> lock(mutex_);
    latest_ = document;
}
