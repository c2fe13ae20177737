// The datagram socket under the TFTP client. CUdpSocket (BSD sockets) is the
// real one; unit tests put a scripted fake on a virtual clock in its place.
// Results are 1/0, except ReceiveFrom's length.
#pragma once
#include <cstdint>
#include <string>

#include "link/link_trace.h"

// Largest TFTP packet: 4 header bytes + 512 data bytes.
constexpr uint32_t MaxTftpPacket = 516;

// Where the datagram of the last ReceiveFrom came from. ReceiveFrom's 0 alone
// cannot tell a failed receive from a datagram of another host, and only the
// first is a fault of this transfer.
enum class DatagramOrigin : uint8_t {
    ReceiveFailed,  // no datagram was taken
    OtherAddress,   // some other host: not part of this transfer
    ModuleAddress,  // the module's address (its transfer ID or another of its ports)
};

class IDatagramSocket {
public:
    virtual ~IDatagramSocket() = default;

    // Opens a fresh transfer to the module at address (dotted IPv4): the
    // destination is its TFTP server port and no transfer ID is fixed. 1/0.
    [[nodiscard]] virtual int Open(const std::string& address) = 0;
    // One datagram to the current destination: 1 only when sent whole.
    [[nodiscard]] virtual int SendTo(const uint8_t* bytes, uint32_t count) = 0;
    // Reads the waiting datagram (at most capacity bytes). Returns its length,
    // or 0 when receiving failed or it did not come from the module's address.
    // The first datagram from the module fixes the transfer ID to its source
    // port and moves the destination there.
    [[nodiscard]] virtual uint32_t ReceiveFrom(uint8_t* buffer, uint32_t capacity) = 0;
    // The origin of the datagram the last ReceiveFrom took.
    [[nodiscard]] virtual DatagramOrigin LastOrigin() const = 0;
    // 1 when no transfer ID is fixed yet or the last datagram came from it.
    [[nodiscard]] virtual int CheckTransferId() = 0;
    // 1 when a datagram is waiting now (zero wait).
    [[nodiscard]] virtual int IsReadable() = 0;
    // The 10 ms poll: waits at most ms and returns as soon as a datagram waits.
    virtual void WaitReadable(uint32_t ms) = 0;
    // One datagram to the source of the last datagram received (the ERROR 5
    // answer to a stranger port); the destination stays where it was. 1/0.
    virtual int SendToSourceOfLast(const uint8_t* bytes, uint32_t count) = 0;
    // Closes the socket; closing a closed socket does nothing.
    virtual void Close() = 0;

    // Every datagram sent and received to this hook (none: no trace).
    void SetTrace(ILinkTrace* trace) { trace_ = trace; }

protected:
    ILinkTrace* trace_ = nullptr;
};
