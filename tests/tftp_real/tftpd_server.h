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
    // allowCreate it refuses to write files that are not there yet. On 0,
    // NotHere() says why in.tftpd cannot run in this environment at all (a
    // test skips), else Problem() says what went wrong (a test fails).
    int Start(const std::string& address, bool allowCreate = true);
    const std::string& NotHere() const { return notHere_; }
    const std::string& Problem() const { return problem_; }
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
    std::string notHere_;
    std::string problem_;
};

// Why in.tftpd cannot run here, or empty when it can: it needs the real root
// (it changes its root folder and user), and its address lookup (made with
// AI_ADDRCONFIG) finds no IPv4 where loopback addresses are all there is.
std::string WhyTftpdCannotRunHere();
