// A loopback address of this test process's own (127.x.y.z from its process
// ID), so that tests running side by side never share an address or port.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

inline std::string OwnLoopbackAddress(int offset = 0)
{
    unsigned pid = unsigned(getpid());
    unsigned z = pid % 250 + 2;                // 2..251, room for offsets
    unsigned y = (pid / 250) % 256;
    unsigned x = 100 + (pid / 250 / 256) % 100;
    return "127." + std::to_string(x) + "." + std::to_string(y) + "." + std::to_string(z + unsigned(offset));
}

// A UDP socket bound to address:port (0: any free port); -1 on failure.
inline int BindUdp(const std::string& address, uint16_t port, uint16_t* boundPort = nullptr)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return -1;
    }
    if (boundPort) {
        socklen_t length = sizeof local;
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        *boundPort = ntohs(local.sin_port);
    }
    return fd;
}
