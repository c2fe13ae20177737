// The run history as the station page shows it: a thread looks at the
// history database every few seconds (read-only; a missing or unreadable one
// is said, never fatal) and keeps one JSON document: each station's unit
// address, package and release (of its newest run) and its last runs, and the
// completed, failed and not-ended updates of each hour of the last twelve. Only what the
// page shows is read, by the database's indexes and counted there, and only
// when the database has changed (or the hour has), so a history of a
// hundred thousand runs costs the monitor what one of ten does.
#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/history/history_database.h"
#include "app/run_record.h"

class CHistoryFeed {
public:
    static constexpr int PollIntervalMs = 2000;
    static constexpr int RunsPerStation = 5;
    static constexpr int ChartHours = 12;

    explicit CHistoryFeed(std::string path) : path_(std::move(path)) {}
    ~CHistoryFeed() { Stop(); }
    CHistoryFeed(const CHistoryFeed&) = delete;
    CHistoryFeed& operator=(const CHistoryFeed&) = delete;

    // Reads once, then starts the thread.
    void Start();
    void Stop();
    // The latest document, one line.
    std::shared_ptr<const std::string> Latest() const;

private:
    void ReadOnce();

    const std::string path_;
    // The reading thread's alone: the database kept open, and what the document was made of.
    std::unique_ptr<IHistoryDatabase> database_;
    HistoryFileId file_;
    int64_t readVersion_ = -1;
    long long readHour_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<const std::string> latest_ = std::make_shared<const std::string>("{}");
    bool stopping_ = false;
    std::thread thread_;
};

// The document of each station's last runs (stations[0] is 01's, newest
// first) and the update runs counted by hour, at a moment (ms since 1970).
std::string HistoryPageJson(const std::vector<std::vector<RunRecord>>& stations,
                            const std::vector<HourOutcomeCount>& counts, long long nowMillis, const std::string& problem);
