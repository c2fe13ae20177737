// The network module: a command line on TCP 5001 and the TFTP server. It
// runs its application (prompt ">") or its bootloader (prompt "#"); each
// prompt follows "\r\n". A connection stays silent until the first "\r\n".
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cable.h"
#include "sim_config.h"
#include "tftp_server.h"
#include "transcript.h"

class CNetworkModule {
public:
    CNetworkModule(const SimConfig& config, CTranscript& transcript, CCable& cable, CTftpServer& tftp);
    ~CNetworkModule();
    int Open(const std::string& address, int port, std::string& error);

    int ListenFd() const { return listen_; }
    std::vector<int> ClientFds() const;
    void OnAccept(uint64_t nowMs);
    void OnReadable(int fd, uint64_t nowMs);
    void OnTick(uint64_t nowMs);
    // The cable is cut: every connection ends.
    void DropClients();

    // Writes the received files by their TFTP names; lines for the summary.
    int WriteDump(const std::string& dir, std::vector<std::string>& summary, std::string& error) const;

private:
    struct Client {
        int fd = -1;
        int id = 0;
        std::string line;
    };
    void HandleLine(Client& c, const std::string& line, uint64_t nowMs);
    void Say(Client& c, const std::string& text);
    Client* ClientById(int id);

    const SimConfig& config_;
    CTranscript& log_;
    CCable& cable_;
    CTftpServer& tftp_;
    int listen_ = -1;
    int nextId_ = 1;
    std::vector<std::unique_ptr<Client>> clients_;
    bool bootloader_ = false;
    bool erased_ = false;
    int updateClient_ = 0;       // the connection that announced the transfer
    uint64_t okDueMs_ = 0;       // "ok" after the module wrote the file
    uint64_t chatterDueMs_ = 0;  // fault chatter: the next log line
    int chatterLines_ = 0;
    std::map<std::string, std::vector<uint8_t>> files_;
};
