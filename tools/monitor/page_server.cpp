#include "page_server.h"

#include <cerrno>
#include <cstring>
#include <httplib.h>

#include "page_files.h"
#include "request_target.h"
#include "platform/server_socket.h"

namespace {

// Scripts, styles and the feed come only from this server; nothing else is
// loaded, framed or submitted anywhere.
constexpr const char* ContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

void Refuse(httplib::Response& res, int status, const std::string& text)
{
    res.status = status;
    res.set_content(text + "\n", "text/plain; charset=utf-8");
}

}  // namespace

struct PageRoutes {
    static void EventStream(CPageServer& server, httplib::Response& res)
    {
        if (++server.streams_ > CPageServer::MaxEventStreams) {
            --server.streams_;
            res.set_header("Retry-After", "2");
            Refuse(res, 503, "Too many event streams are open; try again shortly.");
            return;
        }
        CStationFeed& feed = server.feed_;
        std::atomic<int>& streams = server.streams_;
        uint64_t seen = 0;
        bool first = true;
        res.set_chunked_content_provider(
            "text/event-stream",
            [&feed, seen, first](size_t, httplib::DataSink& sink) mutable {
                const CStationFeed::Snapshot snapshot =
                    first ? feed.Latest() : feed.WaitNewer(seen, std::chrono::milliseconds(CPageServer::KeepAliveMs));
                if (feed.Stopping()) return false;
                std::string message;
                if (first) message = "retry: 1000\n";
                if (first || snapshot.version != seen) {
                    message += "event: stations\nid: " + std::to_string(snapshot.version) +
                               "\ndata: " + *snapshot.json + "\n\n";
                    seen = snapshot.version;
                } else {
                    message += ": keep-alive\n\n";
                }
                first = false;
                // A write that fails (client gone) or times out (client stuck) ends the stream.
                return sink.write(message.data(), message.size());
            },
            [&streams](bool) { --streams; });
    }

    static void Handle(CPageServer& server, const httplib::Request& req, httplib::Response& res)
    {
        if (req.method != "GET") {
            res.set_header("Allow", "GET");
            Refuse(res, 405, "Method " + req.method + " not allowed: this page is read-only (GET only).");
            return;
        }
        const std::string path = AcceptedPath(req.target);
        if (path.empty()) {
            Refuse(res, 400, "Bad request path.");
            return;
        }
        if (path == "/events") {
            EventStream(server, res);
            return;
        }
        if (path == "/history.json") {
            res.set_content((server.history_ ? *server.history_->Latest() : std::string("{}")) + "\n",
                            "application/json");
            return;
        }
        if (path == "/stations.json") {
            res.set_content(*server.feed_.Latest().json + "\n", "application/json");
            return;
        }
        if (const PageFile* file = FindPageFile(path)) {
            res.set_content(reinterpret_cast<const char*>(file->data), file->size, file->contentType);
            return;
        }
        Refuse(res, 404, "Not found: " + path);
    }
};

CPageServer::CPageServer(CStationFeed& feed, CHistoryFeed* history)
    : feed_(feed), history_(history), server_(std::make_unique<httplib::Server>())
{
    // One thread per connection: the streams plus room for page loads.
    server_->new_task_queue = [] { return new httplib::ThreadPool(MaxEventStreams + 16); };
    server_->set_default_headers({
        {"Content-Security-Policy", ContentSecurityPolicy},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cross-Origin-Resource-Policy", "same-origin"},
        {"X-Frame-Options", "DENY"},
        {"Cache-Control", "no-store"},
    });
    // Not the library's default SO_REUSEPORT, which would let a second
    // monitor share a port that is already served instead of saying it is taken.
    server_->set_socket_options([](socket_t socket) { SetExclusiveRebind(intptr_t(socket)); });
    server_->set_keep_alive_timeout(2);
    server_->set_read_timeout(5);
    server_->set_write_timeout(5);
    // Every request goes through one place, whatever its method.
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        PageRoutes::Handle(*this, req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
}

CPageServer::~CPageServer() = default;

int CPageServer::Bind(const ServeAddress& address, std::string& problem)
{
    errno = 0;
    const int port = address.port == 0 ? server_->bind_to_any_port(address.host)
                                       : (server_->bind_to_port(address.host, address.port) ? address.port : -1);
    if (port < 0) {
        const int error = errno;
        problem = "cannot listen on " + address.host + ":" + std::to_string(address.port) +
                  (error ? std::string(": ") + std::strerror(error) : std::string());
        return 0;
    }
    port_ = port;
    return 1;
}

int CPageServer::Serve() { return server_->listen_after_bind() ? 1 : 0; }

void CPageServer::Stop() { server_->stop(); }
