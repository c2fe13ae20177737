// The run history as the station page shows it: a thread reads the history
// database every few seconds (read-only; a missing or unreadable one is said,
// never fatal) and keeps one JSON document: each station's unit address,
// package and release (of its newest run) and its last runs, and the
// completed, failed and not-ended updates of each hour of the last twelve.
#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<const std::string> latest_ = std::make_shared<const std::string>("{}");
    bool stopping_ = false;
    std::thread thread_;
};

// The document of the runs given (newest first), at a moment (ms since 1970).
std::string HistoryPageJson(const std::vector<RunRecord>& runs, long long nowMillis, const std::string& problem);
