#include "page_server.h"

#include <httplib.h>

#include "head_stream.h"
#include "page_files.h"
#include "page_headers.h"
#include "request_target.h"

namespace {

void Refuse(httplib::Response& res, int status, const std::string& text)
{
    res.status = status;
    res.set_content(text + "\n", "text/plain; charset=utf-8");
}

}  // namespace

// The HTTP library as the page uses it: it parses the head the gate took in,
// routes every request through PageRoutes and writes the reply.
class CPageLibrary : public httplib::Server {
public:
    CPageLibrary(CPageServer& server, bool holdsStreamPlace);
    // The library streams a reply only while its server socket is set. It
    // never listens on it: the gate's listener stands in for it while the
    // gate runs, and streams end when it is taken away.
    void Streaming(PageSocket listener) { svr_sock_ = listener == NoSocket ? INVALID_SOCKET : listener; }
    // One request, then the connection closes: nothing a client sends after
    // its head is ever read as another request.
    void Answer(const GatedConnection& connection)
    {
        CHeadStream stream(connection);
        bool closed = false;
        process_request(stream, true, closed, nullptr);
    }
};

struct PageRoutes {
    static void EventStream(CPageServer& server, bool holdsStreamPlace, httplib::Response& res)
    {
        if (!holdsStreamPlace) {
            res.set_header("Retry-After", "2");
            Refuse(res, 503, "Too many event streams are open; try again shortly.");
            return;
        }
        CStationFeed& feed = server.feed_;
        uint64_t seen = 0;
        bool first = true;
        res.set_chunked_content_provider("text/event-stream", [&feed, seen, first](size_t, httplib::DataSink& sink) mutable {
            const CStationFeed::Snapshot snapshot =
                first ? feed.Latest() : feed.WaitNewer(seen, std::chrono::milliseconds(CPageServer::KeepAliveMs));
            if (feed.Stopping()) return false;
            std::string message;
            if (first) message = "retry: 1000\n";
            if (first || snapshot.version != seen) {
                message += "event: stations\nid: " + std::to_string(snapshot.version) + "\ndata: " + *snapshot.json +
                           "\n\n";
                seen = snapshot.version;
            } else {
                message += ": keep-alive\n\n";
            }
            first = false;
            // A write that fails (client gone) or times out (client stuck) ends the stream.
            return sink.write(message.data(), message.size());
        });
    }

    // The Host first: a request under another site's name learns nothing.
    static bool HostAccepted(CPageServer& server, const httplib::Request& req, httplib::Response& res)
    {
        const size_t hosts = req.get_header_value_count("Host");
        if (hosts > 1 || (hosts == 0 && req.version != "HTTP/1.0")) {
            Refuse(res, 400, "A request names its Host once.");
            return false;
        }
        if (hosts == 1 && !server.hostCheck_->Accepts(req.get_header_value("Host"), req.local_addr)) {
            Refuse(res, 421,
                   "This page answers to Host " + server.hostCheck_->Accepted(req.local_addr) + ", not " +
                       req.get_header_value("Host") +
                       ". To open it under another name, start kestrune-monitor with --allow-host NAME.");
            return false;
        }
        return true;
    }

    static void Handle(CPageServer& server, bool holdsStreamPlace, const httplib::Request& req,
                       httplib::Response& res)
    {
        if (!HostAccepted(server, req, res)) return;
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
            EventStream(server, holdsStreamPlace, res);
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

CPageLibrary::CPageLibrary(CPageServer& server, bool holdsStreamPlace)
{
    httplib::Headers headers;
    for (size_t i = 0; i < PageHeaderCount; ++i) headers.emplace(PageHeaders[i].name, PageHeaders[i].value);
    set_default_headers(headers);
    // Every request goes through one place, whatever its method.
    set_pre_routing_handler([&server, holdsStreamPlace](const httplib::Request& req, httplib::Response& res) {
        PageRoutes::Handle(server, holdsStreamPlace, req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
}

CPageServer::CPageServer(CStationFeed& feed, CHistoryFeed* history, std::vector<std::string> allowedHosts)
    : feed_(feed),
      history_(history),
      allowedHosts_(std::move(allowedHosts)),
      pages_(std::make_unique<CPageLibrary>(*this, false)),
      streams_(std::make_unique<CPageLibrary>(*this, true))
{
}

CPageServer::~CPageServer()
{
    // The workers end with the feed (their streams stop) and are joined.
    if (pageWorkers_) pageWorkers_->shutdown();
    if (streamWorkers_) streamWorkers_->shutdown();
}

int CPageServer::Bind(const ServeAddress& address, std::string& problem)
{
    std::string reason;
    if (!gate_.Listen(address.host, address.port, reason)) {
        problem = "cannot listen on " + address.host + ":" + std::to_string(address.port) + ": " + reason;
        return 0;
    }
    hostCheck_ = std::make_unique<CHostCheck>(address.host, allowedHosts_);
    return 1;
}

int CPageServer::Serve()
{
    pageWorkers_ = std::make_unique<httplib::ThreadPool>(PageWorkers);
    streamWorkers_ = std::make_unique<httplib::ThreadPool>(MaxEventStreams);
    streams_->Streaming(gate_.Listener());
    return gate_.Run([this](const GatedConnection& connection) { Dispatch(connection); });
}

void CPageServer::Stop()
{
    streams_->Streaming(NoSocket);
    gate_.Stop();
}

void CPageServer::Dispatch(const GatedConnection& connection)
{
    // A stream's place is taken here, so that a stream worker is always free for it.
    bool stream = false;
    if (AcceptedPath(connection.target) == "/events") {
        int open = openStreams_.load();
        while (open < MaxEventStreams && !openStreams_.compare_exchange_weak(open, open + 1)) {
        }
        stream = open < MaxEventStreams;
    }
    CPageLibrary& library = stream ? *streams_ : *pages_;
    (stream ? streamWorkers_ : pageWorkers_)->enqueue([this, &library, connection, stream] {
        library.Answer(connection);
        if (stream) --openStreams_;
        gate_.Finished(connection);
    });
}
