/*
 * Starts the monitor program as a child process and talks to it over plain IPv4 sockets. The
 * start-up learns the port from the child's own output, so it has to succeed before the address
 * and port are used for a connection. ConnectTo is the base of the other helpers: Exchange sends
 * one request and collects the reply until the connection closes, while OpenStream keeps its
 * socket open after the first event. Both read through ReadUntil, which bounds the wait with a
 * deadline.
 */
#include "served_monitor.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

#include "package/station_table.h"

bool ServedMonitor::Start(const TestHome& home, const std::string& address, const std::vector<std::string>& further)
{
    address_ = address;
    const char* table = std::getenv(StationTableNameVariable);
    const std::string output = home.File("monitor-" + address + ".out");
    // Port 0 lets the system pick a free port, so the real number has to be read back from the
    // output below.
    std::vector<std::string> argv{std::string(KESTRUNE_BUILD_DIR) + "/tools/monitor/kestrune-monitor", "--serve",
                                  address + ":0"};
    argv.insert(argv.end(), further.begin(), further.end());
    if (!process_.Start(argv, home.Path(), {std::string(StationTableNameVariable) + "=" + (table ? table : "")}, output))
        return false;
    if (!WaitForFileText(output, "/ (Ctrl+C ends)", 10)) return false;
    std::smatch match;
    const std::string said = ReadWholeFile(output);
    // For output ending in ":40123/ (Ctrl+C ends)" the group captures 40123. The text waited for
    // comes after the port, so the number is complete by now.
    if (!std::regex_search(said, match, std::regex(":(\\d+)/ \\(Ctrl"))) return false;
    port_ = std::stoi(match[1]);
    return true;
}

int ConnectTo(const std::string& address, int port, int receiveBuffer, const std::string& from)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (!from.empty()) {
        // The port stays 0 from the zero initialisation, so bind fixes only the source address and
        // the system chooses the port.
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &source.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            close(fd);
            return -1;
        }
    }
    // Before connecting, so that the window the peer sees is small too.
    if (receiveBuffer) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool ReadUntil(int socket, const std::string& text, std::string& received, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The search covers everything received so far, so a text split across two reads is still
    // found, and one already in received returns without reading.
    while (received.find(text) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{socket, POLLIN, 0};
        // A time-out or an interrupted poll goes back to the deadline check, which decides whether
        // to give up.
        if (poll(&p, 1, int(left)) <= 0) continue;
        char buffer[8192];
        const ssize_t n = read(socket, buffer, sizeof buffer);
        if (n <= 0) return received.find(text) != std::string::npos;
        received.append(buffer, size_t(n));
    }
    return true;
}

HttpReply Exchange(const std::string& address, int port, const std::string& request, int timeoutMs)
{
    HttpReply reply;
    const int fd = ConnectTo(address, port);
    if (fd < 0) return reply;
    if (write(fd, request.data(), request.size()) != ssize_t(request.size())) {
        close(fd);
        return reply;
    }
    std::string received;
    // Nothing ends a reply but the closed connection: read until then.
    ReadUntil(fd, std::string("\0never\0", 7), received, timeoutMs);
    close(fd);
    const size_t split = received.find("\r\n\r\n");
    if (received.rfind("HTTP/1.", 0) != 0 || split == std::string::npos) return reply;
    // The head keeps the line break of its last header, so every header line ends in one; the
    // blank line goes to neither part.
    reply.head = received.substr(0, split + 2);
    reply.body = received.substr(split + 4);
    // "HTTP/1.1 " takes 9 characters, so the three digits of the status start at index 9.
    reply.status = std::stoi(received.substr(9, 3));
    return reply;
}

HttpReply Get(const std::string& address, int port, const std::string& path)
{
    return Exchange(address, port, "GET " + path + " HTTP/1.1\r\nHost: " + address + "\r\nConnection: close\r\n\r\n");
}

int OpenStream(const ServedMonitor& monitor, bool smallReceiveBuffer, const std::string& from)
{
    const int stream = ConnectTo(monitor.Address(), monitor.Port(), smallReceiveBuffer ? 1024 : 0, from);
    if (stream < 0) return -1;
    // No "Connection: close" here, as the stream stays open and the caller has to close the
    // returned socket.
    const std::string request = "GET /events HTTP/1.1\r\nHost: localhost\r\n\r\n";
    // Bytes read past the first event's name end up here and are dropped, so a caller can't count
    // on seeing that event whole.
    std::string received;
    if (write(stream, request.data(), request.size()) != ssize_t(request.size()) ||
        !ReadUntil(stream, "event: stations", received, 5000) || received.rfind("HTTP/1.1 200", 0) != 0) {
        close(stream);
        return -1;
    }
    return stream;
}
