// Debian's mosquitto broker as a child process of one test, on a loopback
// address and port of the test's own; plain, with a password file, or TLS
// with a CA the test makes with openssl.
#pragma once
#include <string>

#include "support/e2e_support.h"

struct BrokerOptions {
    std::string user;      // with a password: anonymous clients are refused
    std::string password;
    bool tls = false;      // certificates made under the folder, for the address
    bool persistence = false;  // sessions and queued messages kept across a restart
};

class CMosquittoBroker {
public:
    // The folder holds the configuration, the password file and the certificates.
    bool Start(const std::string& folder, const std::string& address, int port, const BrokerOptions& options = {});
    // Starts again with the same configuration (a broker that restarts).
    bool Restart();
    void Stop() { process_.Stop(); }
    std::string CaFile() const { return folder_ + "/ca.crt"; }
    std::string Url() const;

private:
    bool Launch();
    ChildProcess process_;
    std::string folder_;
    std::string address_;
    int port_ = 0;
    bool tls_ = false;
};

// Runs a shell command; true when it exits 0.
bool RunQuietly(const std::string& command);
