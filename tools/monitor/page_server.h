// kestrune-monitor --serve: the station page for a line supervisor's
// browser. Read-only: GET only, only the built-in page files, the table as
// JSON (/stations.json) and as server-sent events (/events), the run
// history's last runs and hours (/history.json), no cookies,
// a strict Content-Security-Policy. Every client has a thread of its own
// and waits on the feed, so a slow or vanished one holds up nobody else.
#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "history_feed.h"
#include "serve_address.h"
#include "station_feed.h"

namespace httplib {
class Server;
}

class CPageServer {
public:
    // Streams beyond this many get 503 (and the page tries again), so that
    // page loads always find a free thread.
    static constexpr int MaxEventStreams = 32;
    // A stream with nothing new gets a comment this often, which also finds
    // out soon when its client has gone.
    static constexpr int KeepAliveMs = 2500;

    // history: the run history's feed for /history.json (null: none).
    explicit CPageServer(CStationFeed& feed, CHistoryFeed* history = nullptr);
    ~CPageServer();
    CPageServer(const CPageServer&) = delete;
    CPageServer& operator=(const CPageServer&) = delete;

    // 1, or 0 and the reason (naming the address and the system's reason).
    int Bind(const ServeAddress& address, std::string& problem);
    int Port() const { return port_; }
    // Serves until Stop; 1, or 0 when serving failed.
    int Serve();
    // From any thread.
    void Stop();

private:
    friend struct PageRoutes;

    CStationFeed& feed_;
    CHistoryFeed* history_;
    std::unique_ptr<httplib::Server> server_;
    std::atomic<int> streams_{0};
    int port_ = 0;
};
