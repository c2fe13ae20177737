// The whole simulated product in one poll() loop: the pseudo-terminal, the
// listening sockets and their connections, the network module and its TFTP
// server. One thread; every wait is the poll's.
#pragma once
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "cable.h"
#include "network_module.h"
#include "product.h"
#include "pty.h"
#include "sim_config.h"
#include "tcp_server.h"
#include "tftp_server.h"
#include "transcript.h"

class CSimulator {
public:
    explicit CSimulator(const SimConfig& config);
    ~CSimulator();
    // Opens every channel and prints where they are; 1 or 0 with error.
    int Start(std::string& error);
    // Serves until stop is set; a set mend mends a cut cable (and is cleared).
    void Run(const volatile std::sig_atomic_t& stop, volatile std::sig_atomic_t& mend);
    // Writes the dump folder (when asked for); 1 or 0 with error.
    int Finish(std::string& error);

private:
    void Tick(uint64_t nowMs);
    void AcceptFrameOrText(int listenFd, bool frames, uint64_t nowMs);
    void ReadTcp(size_t index, uint64_t nowMs);
    void ReadPty(uint64_t nowMs);
    void CutEverything();

    const SimConfig& config_;
    CTranscript log_;
    CCable cable_;
    CProduct product_;
    std::unique_ptr<CPtyChannel> pty_;
    int frameListen_ = -1;
    int textListen_ = -1;
    std::vector<std::unique_ptr<CTcpChannel>> connections_;
    std::unique_ptr<CTftpServer> tftp_;
    std::unique_ptr<CNetworkModule> module_;
    int nextConnection_ = 1;
};
