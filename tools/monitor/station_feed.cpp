#include "station_feed.h"

#include <cerrno>

#include "package/station_json.h"
#include "platform/process_identity.h"
#include "station_advice.h"
#include "station_view.h"

namespace {

// The document less what changes at every read or heartbeat: two reads with
// the same key look the same to a supervisor (the page keeps the clock going).
std::string ChangeKey(nlohmann::ordered_json document)
{
    document.erase("readAt");
    for (auto& station : document["stations"]) {
        station.erase("heartbeatAt");
        station.erase("heartbeatAgeMs");
        station.erase("elapsedMs");
    }
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

void CStationFeed::Start()
{
    ReadOnce();
    thread_ = std::thread([this] { Run(); });
}

void CStationFeed::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool CStationFeed::Stopping() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

CStationFeed::Snapshot CStationFeed::Latest() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
}

CStationFeed::Snapshot CStationFeed::WaitNewer(uint64_t seen, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return stopping_ || latest_.version != seen; });
    return latest_;
}

void CStationFeed::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        changed_.wait_for(lock, std::chrono::milliseconds(PollIntervalMs), [&] { return stopping_; });
        if (stopping_) break;
        lock.unlock();
        ReadOnce();
        lock.lock();
    }
}

void CStationFeed::ReadOnce()
{
    StationTableView view;
    nlohmann::ordered_json document;
    if (ReadStationTable(view)) {
        document = AdvisedTableDocument(view);
        // Runs without their records, or records without their runs: say why.
        document["problem"] = !view.hasTable                ? document["tableProblem"]
                              : view.statusRefusal.empty() ? nlohmann::ordered_json()
                                                           : document["statusProblem"];
    } else {
        // Twenty idle stations and the reason, so that a page opened before
        // the first station starts says why it is empty and fills in later.
        const int error = errno;
        view.readAtMs = WallClockMillis();
        for (int i = 0; i < StationCount; ++i) view.stations[i].station = i + 1;
        document = AdvisedTableDocument(view);
        document["problem"] = TableProblem(view, error);
    }
    std::string key = ChangeKey(document);
    auto json = std::make_shared<const std::string>(
        document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The first read is always published; later ones when they differ.
        if (latest_.version != 0 && key == latestKey_) {
            latest_.json = std::move(json);  // fresh clock and heartbeats for the next reader, no event
            return;
        }
        latestKey_ = std::move(key);
        latest_.json = std::move(json);
        ++latest_.version;
    }
    changed_.notify_all();
}
