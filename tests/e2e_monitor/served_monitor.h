// kestrune-monitor --serve on a loopback address of the test's own, with
// plain TCP helpers that send requests byte for byte (a path with ".." or an
// encoded slash as a browser would never send it).
#pragma once
#include <string>
#include <vector>

#include "support/e2e_support.h"

struct HttpReply {
    int status = 0;   // 0: no reply within the time-out
    std::string head; // status line and headers
    std::string body;
};

class ServedMonitor {
public:
    // Starts the monitor on address:0 with the station table the test's
    // environment names; waits for the line with its URL.
    // further: more arguments (--history FILE, --allow-host NAME).
    bool Start(const TestHome& home, const std::string& address, const std::vector<std::string>& further = {});
    void Stop() { process_.Stop(); }
    const std::string& Address() const { return address_; }
    int Port() const { return port_; }
    std::string Url() const { return "http://" + address_ + ":" + std::to_string(port_) + "/"; }
    ChildProcess& Process() { return process_; }

private:
    ChildProcess process_;
    std::string address_;
    int port_ = 0;
};

// A connected TCP socket (with this receive buffer when not 0, from the
// source address from when not empty), or -1.
int ConnectTo(const std::string& address, int port, int receiveBuffer = 0, const std::string& from = "");
// Sends request as it is and reads the reply up to the end of the connection
// (requests ask for "Connection: close") or the time-out.
HttpReply Exchange(const std::string& address, int port, const std::string& request, int timeoutMs = 5000);
// GET path, with Connection: close.
HttpReply Get(const std::string& address, int port, const std::string& path);
// Reads from a socket until text has arrived (true) or the time-out.
bool ReadUntil(int socket, const std::string& text, std::string& received, int timeoutMs);
// Opens a stream of /events (from the source address from, when given) and
// reads up to its first event: the socket, or -1 when refused or silent.
int OpenStream(const ServedMonitor& monitor, bool smallReceiveBuffer = false, const std::string& from = "");
