// CTcpLink: one TCP client connection to the product (port 23, the frame port
// or 5001). Bytes are read from the socket in chunks and handed out one at a
// time; what follows a frame stays here for the next receive.
// Results are 1/0, except Receive's count and Close's 0.
#pragma once
#include <cstdint>
#include <string>

#include "link/target_link.h"

// How long a connect may wait for the product's answer. A silent host would
// otherwise hold the operator for the system's own SYN retries (minutes).
constexpr int TcpConnectTimeoutMs = 5000;

class CTcpLink : public ITargetLink {
public:
    CTcpLink() = default;
    ~CTcpLink() override;

    CTcpLink(const CTcpLink&) = delete;
    CTcpLink& operator=(const CTcpLink&) = delete;

    // Dotted-decimal IPv4 only; waits at most TcpConnectTimeoutMs. 1 connected, 0 not.
    [[nodiscard]] int Connect(const std::string& address, uint16_t port);
    // Shuts down the sending direction and closes; 0 (a second Close does nothing).
    int Close() override;
    // Writable within 3 s and one send of exactly count bytes: 1, else 0.
    [[nodiscard]] int Send(const uint8_t* bytes, uint32_t count);
    // Up to count bytes into buffer, then a NUL after them (buffer holds count + 1).
    // The number received, or 0 when the peer closed or the receive failed.
    [[nodiscard]] int Receive(uint8_t* buffer, uint32_t count);
    // 1 when the socket accepts data within 3 s.
    int WaitWritable();
    // 1 when data, or the peer's close, can be read now.
    int IsReadable();

    bool IsConnected() const { return socket_ != -1; }
    const char* Address() const { return address_; }
    uint16_t Port() const { return port_; }

    // ITargetLink
    // Connect to the host and port of a TCP address. 1/0.
    [[nodiscard]] int Open(const LinkAddress& address) override;
    const LinkTraits& Traits() const override { return TcpLinkTraits; }
    [[nodiscard]] int Write(const uint8_t* bytes, uint32_t count) override { return Send(bytes, count); }
    [[nodiscard]] int ReadByte(uint8_t* byte) override;
    // What is waiting, from one recv that does not wait; -1 after the peer's close.
    bool ReadsBursts() const override { return true; }
    [[nodiscard]] int ReadWaiting(uint8_t* bytes, uint32_t capacity) override;
    uint32_t BytesWaiting() override { return uint32_t(IsReadable()); }
    void WaitReadable(uint32_t ms) override;
    int Purge() override { return 0; }
    // "connection refused by 192.168.0.20:5000", "no answer from ... within 5 s", ...
    std::string LastError() const override { return lastError_; }
    // "192.168.0.20:5000"
    std::string Label() const override;

private:
    // Waits for a connect in progress; 0 connected, else the errno (ETIMEDOUT when the time ran out).
    int Fail(int error);
    // A receive that found the connection ended: in the trace once.
    void TraceEnd(long received);

    intptr_t socket_ = -1;  // a descriptor, or a Winsock SOCKET
    std::string lastError_;
    char address_[64] = {};
    uint16_t port_ = 0;
    bool endTraced_ = false;
    uint8_t buffer_[4096] = {};
    uint32_t bufferPos_ = 0;
    uint32_t bufferEnd_ = 0;
};
