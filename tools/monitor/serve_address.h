// Where kestrune-monitor --serve listens: "[ADDRESS:]PORT". Without an
// address only this machine can see the page; another address (0.0.0.0 for
// every interface, [::1] or [::] for IPv6) has to be named.
#pragma once
#include <string>

struct ServeAddress {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port (the monitor prints the one it got)
};

// 1 and the address, or 0 and the reason (which names the text).
int ParseServeAddress(const std::string& text, ServeAddress& out, std::string& problem);
