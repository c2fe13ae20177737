// kestrune-monitor --serve: the station page for a line supervisor's
// browser. Read-only: GET only, only the built-in page files, the table as
// JSON (/stations.json) and as server-sent events (/events), the run
// history's last runs and hours (/history.json), no cookies, a strict
// Content-Security-Policy, and only for a Host that is this monitor's
// (CHostCheck). The gate (CRequestGate) takes every connection and its
// head; then the library answers it on a worker: streams on workers of their
// own, so that page loads and the JSON always find one, and a slow or
// vanished client holds up nobody else.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "history_feed.h"
#include "host_check.h"
#include "request_gate.h"
#include "serve_address.h"
#include "station_feed.h"

namespace httplib {
class ThreadPool;
}
class CPageLibrary;

class CPageServer {
public:
    // Streams beyond this many get 503 (and the page tries again).
    static constexpr int MaxEventStreams = 32;
    // Workers for everything but streams: each reply is small and in memory.
    static constexpr int PageWorkers = 8;
    // A stream with nothing new gets a comment this often, which also finds
    // out soon when its client has gone.
    static constexpr int KeepAliveMs = 2500;

    // history: the run history's feed for /history.json (null: none);
    // allowedHosts: the names beside the address and localhost that requests may give as Host.
    explicit CPageServer(CStationFeed& feed, CHistoryFeed* history = nullptr,
                         std::vector<std::string> allowedHosts = {});
    ~CPageServer();
    CPageServer(const CPageServer&) = delete;
    CPageServer& operator=(const CPageServer&) = delete;

    // 1, or 0 and the reason (naming the address and the system's reason).
    int Bind(const ServeAddress& address, std::string& problem);
    int Port() const { return gate_.Port(); }
    // Serves until Stop; 1, or 0 when serving failed.
    int Serve();
    // From any thread.
    void Stop();

private:
    friend struct PageRoutes;

    void Dispatch(const GatedConnection& connection);

    CStationFeed& feed_;
    CHistoryFeed* history_;
    std::vector<std::string> allowedHosts_;
    std::unique_ptr<CHostCheck> hostCheck_;
    CRequestGate gate_;
    std::unique_ptr<CPageLibrary> pages_;    // answers /events with 503
    std::unique_ptr<CPageLibrary> streams_;  // for a connection that holds a stream place
    std::unique_ptr<httplib::ThreadPool> pageWorkers_;
    std::unique_ptr<httplib::ThreadPool> streamWorkers_;
    std::atomic<int> openStreams_{0};
};
