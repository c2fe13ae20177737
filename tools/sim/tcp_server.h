// Listening TCP sockets on the product's address and the connections the
// tool opens to them. The tool closes and reopens connections many times a
// run; every accepted connection is served until the tool closes it.
#pragma once
#include <string>

#include "channel.h"

// A listening socket on address:port (SO_REUSEADDR), or -1 with a message.
int ListenTcp(const std::string& address, int port, std::string& error);
int ListenUdp(const std::string& address, int port, std::string& error);
// The port a socket is bound to.
int BoundPort(int fd);
// Accepts one connection, non-blocking; -1 when none.
int AcceptClient(int listenFd, std::string& peer);

class CTcpChannel : public CChannel {
public:
    explicit CTcpChannel(int fd) : fd_(fd) {}
    ~CTcpChannel() override;
    void Write(const uint8_t* bytes, size_t n) override;
    int Fd() const { return fd_; }

private:
    int fd_;
};

// Sends all bytes on a connected socket (waits while the peer's window is full).
int SendAll(int fd, const uint8_t* bytes, size_t n);
