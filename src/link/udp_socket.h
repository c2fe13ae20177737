// CUdpSocket: the TFTP client's UDP socket (BSD sockets, Winsock). Results as
// IDatagramSocket: 1/0, except ReceiveFrom's length.
#pragma once

#include <cstdint>
#include <string>

#include "link/datagram_socket.h"
#include "link/socket_system.h"

class CUdpSocket : public IDatagramSocket {
public:
    CUdpSocket() = default;
    ~CUdpSocket() override;

    CUdpSocket(const CUdpSocket&) = delete;
    CUdpSocket& operator=(const CUdpSocket&) = delete;

    // Test seam: talk to a TFTP server on another port than the "tftp"/"udp"
    // services entry (a test server cannot take port 69 while others run in
    // parallel). 0, the default, means the services entry; the program never
    // sets it.
    void SetServerPortOverride(uint16_t port) { serverPortOverride_ = port; }

    [[nodiscard]] int Open(const std::string& address) override;
    [[nodiscard]] int SendTo(const uint8_t* bytes, uint32_t count) override;
    uint32_t ReceiveFrom(uint8_t* buffer, uint32_t capacity) override;
    int CheckTransferId() override;
    int IsReadable() override;
    void WaitReadable(uint32_t ms) override;
    int SendToSourceOfLast(const uint8_t* bytes, uint32_t count) override;
    void Close() override;

    DatagramOrigin LastOrigin() const override { return lastOrigin_; }
    uint16_t ServerPort() const { return serverPort_; }
    uint16_t TransferId() const { return transferId_; }

protected:
    // Port of "tftp" over "udp" from the services database, host order; 0 when
    // the database has no such entry.
    virtual uint16_t ServicePort();

private:
    int SendToAddress(const socket_system::Address& to, const uint8_t* bytes, uint32_t count);

    intptr_t socket_ = -1;  // a descriptor, or a Winsock SOCKET
    char peerAddressText_[64] = {};
    uint32_t peerAddress_ = 0;  // host order
    uint16_t serverPort_ = 0;
    uint16_t transferId_ = 0;
    uint16_t serverPortOverride_ = 0;
    socket_system::Address destination_;
    socket_system::Address lastSource_;
    DatagramOrigin lastOrigin_ = DatagramOrigin::ReceiveFailed;
};
