// The network module's TFTP server (RFC 1350, write requests only, mode
// "octet"): a request on the server port is answered from a fresh port that
// serves that one transfer. The module arms it for one file per command.
#pragma once
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <vector>

#include "cable.h"
#include "sim_config.h"
#include "transcript.h"

class CTftpServer {
public:
    // name, bytes: called when a whole file has arrived.
    using FileDone = std::function<void(const std::string&, std::vector<uint8_t>&&, uint64_t)>;

    CTftpServer(const SimConfig& config, CTranscript& transcript, CCable& cable)
        : config_(config), log_(transcript), cable_(cable)
    {
    }
    ~CTftpServer();
    int Open(const std::string& address, int port, std::string& error);
    int Port() const { return port_; }

    // kind 1 bootloader ("BL_*.bcd"), 2 image with cne, 3 image ("*.bcd").
    void Arm(int kind) { armedKind_ = kind; }
    void OnFileDone(FileDone callback) { done_ = std::move(callback); }

    // The sockets to poll and what to do when one is readable.
    std::vector<int> Fds() const;
    void OnReadable(int fd, uint64_t nowMs);
    void OnTick(uint64_t nowMs);

private:
    struct Transfer {
        int fd = -1;
        sockaddr_in client{};
        std::string name;
        std::vector<uint8_t> data;
        uint16_t expected = 1;
        bool done = false;
        uint64_t lastMs = 0;
    };
    void OnRequest(uint64_t nowMs);
    void OnTransferDatagram(uint64_t nowMs);
    void SendError(int fd, const sockaddr_in& to, uint16_t code, const std::string& text);
    void SendAck(int fd, const sockaddr_in& to, uint16_t block);
    int FreshSocket();
    void EndTransfer();

    const SimConfig& config_;
    CTranscript& log_;
    CCable& cable_;
    std::string address_;
    int serverFd_ = -1;
    int port_ = 0;
    int foreignFd_ = -1;  // the "other port" of the foreign-port fault
    int armedKind_ = 0;
    Transfer transfer_;
    bool staleDone_ = false, foreignDone_ = false, lostDone_ = false;
    FileDone done_;
};
