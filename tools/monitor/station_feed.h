// The station table as the page's clients see it: one thread reads it every
// PollIntervalMs through ReadStationTable and keeps the latest JSON; a new
// version is published only when something a supervisor sees has changed
// (not for every heartbeat), and any number of clients wait for it without
// ever holding up the reader.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CStationFeed {
public:
    // Well inside the half second within which a change should be on the screen.
    static constexpr int PollIntervalMs = 150;

    struct Snapshot {
        uint64_t version = 0;                     // 0 before the first read
        std::shared_ptr<const std::string> json;  // the document, one line, no newline
    };

    CStationFeed() = default;
    ~CStationFeed() { Stop(); }
    CStationFeed(const CStationFeed&) = delete;
    CStationFeed& operator=(const CStationFeed&) = delete;

    // Reads once (so the first client has a table at once), then starts the thread.
    void Start();
    // Ends the thread and wakes every waiter.
    void Stop();
    bool Stopping() const;

    Snapshot Latest() const;
    // The latest snapshot once its version differs from seen, or after the
    // time-out, or when stopping (then it may still be the one seen).
    Snapshot WaitNewer(uint64_t seen, std::chrono::milliseconds timeout) const;

private:
    void Run();
    void ReadOnce();

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Snapshot latest_;
    std::string latestKey_;
    bool stopping_ = false;
    std::thread thread_;
};
