// The page server of a build without an HTTP server library (the Windows
// build: Debian's cpp-httplib keeps its code in a Linux library). --serve
// then says so and serves nothing.
#include "page_server.h"

namespace httplib {
class ThreadPool {};
}  // namespace httplib
class CPageLibrary {};

CPageServer::CPageServer(CStationFeed& feed, CHistoryFeed* history, std::vector<std::string> allowedHosts)
    : feed_(feed), history_(history), allowedHosts_(std::move(allowedHosts))
{
}

CPageServer::~CPageServer() = default;

int CPageServer::Bind(const ServeAddress&, std::string& problem)
{
    problem = "--serve: the station page is not in this build (no HTTP server library for it)";
    return 0;
}

int CPageServer::Serve() { return 0; }

void CPageServer::Stop() {}
