// Debian's tftpd-hpa, started by a test on its own loopback address and a
// free port, serving (and accepting new files into) a temporary folder.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class CTftpdServer {
public:
    CTftpdServer() = default;
    ~CTftpdServer();

    // 1 when the server listens on address (a free port is chosen). Without
    // allowCreate it refuses to write files that are not there yet.
    int Start(const std::string& address, bool allowCreate = true);
    void Stop();

    uint16_t Port() const { return port_; }
    const std::string& Folder() const { return folder_; }
    // The bytes of a file the server received; false when it is not there.
    bool ReadReceived(const std::string& name, std::vector<uint8_t>* bytes) const;

private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    std::string address_;
    std::string folder_;
};
