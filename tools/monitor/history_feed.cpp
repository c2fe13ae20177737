/*
 * Turns the run history database into a ready JSON text, so that a page request takes a finished
 * document and never waits for a query. Start builds the first document on the caller's thread,
 * then a background thread repeats ReadOnce until Stop. ReadOnce checks whether the result could
 * differ from the last one, queries if so, and has HistoryPageJson build the text, for a missing
 * or failing database too. mutex_ guards latest_ and stopping_; the database fields go without it
 * because Start's own read ends before the thread begins.
 */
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

}  // namespace

// The shape is fixed: twenty stations and twelve hours come out even for empty input, so a failed
// read still gives a complete document. Stations beyond the end of stationRuns get an empty run
// list.
std::string HistoryPageJson(const std::vector<std::vector<RunRecord>>& stationRuns,
                            const std::vector<HourOutcomeCount>& counts, long long nowMillis, const std::string& problem)
{
    Json stations = Json::array();
    for (int n = 1; n <= 20; ++n) {
        char number[8];
        std::snprintf(number, sizeof number, "%02d", n);
        Json station;
        station["station"] = number;
        Json last = Json::array();
        const std::vector<RunRecord> none;
        const std::vector<RunRecord>& runs = size_t(n) <= stationRuns.size() ? stationRuns[size_t(n - 1)] : none;
        for (const RunRecord& run : runs) {
            // True for the first run alone, which is the newest; a station without runs has none
            // of these three keys.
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
    // Oldest hour first, the current one last. At nowMillis 50000000 the hour starts at 46800000
    // (13:00), and h = 11 gives 7200000 (02:00), so the chart runs from 02:00 to 13:00.
    for (int h = CHistoryFeed::ChartHours - 1; h >= 0; --h) {
        const long long from = thisHour - h * HourMillis;
        const std::string hour = IsoUtcTime(from).substr(0, 13);
        // Every update of the hour: a run without an end (killed, or still on) too.
        int completed = 0, failed = 0, notEnded = 0;
        for (const HourOutcomeCount& count : counts) {
            if (count.hour != hour) continue;
            (count.outcome == "not-ended" ? notEnded : count.outcome == "completed" ? completed : failed) += count.count;
        }
        Json row;
        row["hour"] = IsoUtcTime(from);
        row["completed"] = completed;
        row["failed"] = failed;
        row["notEnded"] = notEnded;
        hours.push_back(row);
    }
    Json document;
    document["stations"] = stations;
    document["hours"] = hours;
    if (!problem.empty()) document["problem"] = problem;
    // Bytes that are not UTF-8 become U+FFFD; the library's default handler would throw instead.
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
            // ReadOnce locks mutex_ itself, so holding it here would deadlock; Latest also stays
            // quick during a slow query.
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
        // Set under the lock, so the thread cannot check the flag, miss the notify and sleep a
        // full interval.
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::shared_ptr<const std::string> CHistoryFeed::Latest() const
{
    // The caller shares ownership, so its text outlives the next swap.
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
}

void CHistoryFeed::ReadOnce()
{
    const long long now = WallClockMillis();
    const long long hour = now - now % HourMillis;
    std::string problem;
    struct stat info{};
    if (stat(path_.c_str(), &info) != 0) {
        // No run recorded yet (or the history was moved away): an empty page.
        database_.reset();
        readVersion_ = -1;
    } else {
        // A database set aside and started again is another file: read the new one.
        if (database_ && (uint64_t(info.st_ino) != file_.inode || uint64_t(info.st_dev) != file_.device))
            database_.reset();
        std::string error;
        if (!database_) {
            HistoryWrite status = HistoryWrite::Written;
            HistoryOpening opening;
            database_ = OpenHistoryDatabase(path_, false, status, error, &opening);
            file_ = opening.file;
            readVersion_ = -1;
        }
        const int64_t version = database_ ? database_->ChangeCounter() : -1;
        // The counter was taken before the queries, so a write during them shows at the next poll.
        // A new hour forces a read because the chart moves on.
        if (database_ && version >= 0 && version == readVersion_ && hour == readHour_) return;  // as it was
        std::vector<std::vector<RunRecord>> stations(20);
        std::vector<HourOutcomeCount> counts;
        bool read = database_ != nullptr;
        for (int n = 1; read && n <= 20; ++n) {
            char number[8];
            std::snprintf(number, sizeof number, "%02d", n);
            HistoryFilter filter;
            filter.since = IsoUtcTime(now - 24 * HourMillis);
            filter.station = number;
            filter.limit = RunsPerStation;
            filter.brief = true;
            read = database_->Query(filter, stations[size_t(n - 1)], error) == 1;
        }
        // Starts at the oldest hour HistoryPageJson draws, eleven before the current one. It is
        // skipped after a failed query, which keeps that query's error.
        read = read && database_->CountUpdates(IsoUtcTime(hour - (ChartHours - 1) * HourMillis), counts, error) == 1;
        if (read) {
            auto document = std::make_shared<const std::string>(HistoryPageJson(stations, counts, now, ""));
            readVersion_ = version;
            readHour_ = hour;
            std::lock_guard<std::mutex> lock(mutex_);
            latest_ = document;
            return;
        }
        problem = "the run history " + path_ + ": " + error;
        // The next poll opens the database afresh.
        database_.reset();
    }
    auto document = std::make_shared<const std::string>(HistoryPageJson({}, {}, now, problem));
    std::lock_guard<std::mutex> lock(mutex_);
    latest_ = document;
}
