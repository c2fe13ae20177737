// kestrune-monitor --serve started for a benchmark, and plain connections to it.
#pragma once
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// Starts the monitor on 127.0.0.1 at a free port (with history: that run
// history below the tiles); its pid and port, or false.
inline bool StartServingMonitor(pid_t& monitor, int& port, const char* history = nullptr)
{
    int out[2];
    if (pipe(out) != 0) return false;
    monitor = fork();
    if (monitor == 0) {
        dup2(out[1], 1);
        close(out[0]);
        if (history)
            execl(KESTRUNE_BUILD_DIR "/tools/monitor/kestrune-monitor", "kestrune-monitor", "--serve", "127.0.0.1:0",
                  "--history", history, nullptr);
        else
            execl(KESTRUNE_BUILD_DIR "/tools/monitor/kestrune-monitor", "kestrune-monitor", "--serve", "127.0.0.1:0",
                  nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string said;
    char buffer[4096];
    while (said.find("(Ctrl+C ends)") == std::string::npos) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            std::fprintf(stderr, "kestrune-monitor did not start: %s\n", said.c_str());
            return false;
        }
        said.append(buffer, size_t(n));
    }
    close(out[0]);
    port = std::atoi(said.substr(said.find(":", said.find("127.0.0.1")) + 1).c_str());
    return true;
}

// A connected socket to 127.0.0.1:port, or -1.
inline int Connect(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
