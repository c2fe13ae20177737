// The byte pipe under a protocol engine. CSerialLink (termios) and CTcpLink
// (BSD sockets) implement it; unit tests put a scripted fake link on a
// virtual clock in their place. Results are 1/0, except where a count is said.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "link/link_address.h"
#include "link/link_trace.h"
#include "link/link_traits.h"

class ITargetLink {
public:
    virtual ~ITargetLink() = default;

    // Opens or connects the link to an address of its kind; a link that is
    // open is closed first. 1 open, 0 not (an address of another kind never
    // opens). LastError says why.
    [[nodiscard]] virtual int Open(const LinkAddress& address) = 0;
    // What the engine and the sequences need to know about this kind of link.
    virtual const LinkTraits& Traits() const = 0;
    // Serial: non-zero when an open port was closed. TCP: 0 (nothing to tell).
    virtual int Close() = 0;

    // One write of all bytes: 1 when the link took them, else 0.
    // (TCP: writable within 3 s and one send of exactly count bytes.)
    [[nodiscard]] virtual int Write(const uint8_t* bytes, uint32_t count) = 0;
    // Reads one byte that is known to be waiting. 1 read, 0 failed
    // (TCP: the peer closed the connection or recv failed).
    [[nodiscard]] virtual int ReadByte(uint8_t* byte) = 0;
    // Serial: bytes waiting in the input queue (line errors cleared).
    // TCP: 1 when the socket is readable now (data or the peer's close), else 0.
    virtual uint32_t BytesWaiting() = 0;
    // True when ReadWaiting takes what waits in one read of the driver; the
    // engine then reads bursts instead of counting and reading single bytes.
    virtual bool ReadsBursts() const { return false; }
    // Takes what is waiting, up to capacity bytes, in one call without
    // waiting: the number taken, 0 when nothing waits, -1 when the read
    // failed (TCP: the peer closed the connection or recv failed). This
    // default builds it from the count and single-byte reads.
    virtual int ReadWaiting(uint8_t* bytes, uint32_t capacity)
    {
        uint32_t waiting = BytesWaiting();
        if (waiting == 0 || capacity == 0) return 0;
        if (waiting > capacity) waiting = capacity;
        for (uint32_t i = 0; i < waiting; ++i)
            if (!ReadByte(&bytes[i])) return i > 0 ? int(i) : -1;
        return int(waiting);
    }
    // The 10 ms poll: waits at most ms for the link to become readable and
    // returns as soon as it is, so a byte that arrives ends the wait at once.
    virtual void WaitReadable(uint32_t ms) = 0;
    // Serial: discards both queues. TCP: never purges, returns 0.
    virtual int Purge() = 0;
    // Why the last Open or Connect failed, for the operator: the device or
    // address and the system's reason. Empty when it did not fail or no
    // reason is known.
    virtual std::string LastError() const { return {}; }
    // What the link opened (or tried to open) last, for the operator:
    // "COM1 (/dev/ttyS0)", "/dev/ttyUSB0", "192.168.0.20:5000". Empty when
    // nothing was opened yet or the link cannot say.
    virtual std::string Label() const { return {}; }

    // Every byte written and read, and every open and close, to this hook
    // (none: no trace).
    void SetTrace(ILinkTrace* trace) { trace_ = trace; }
    // Called between the slices of the link's own long waits (a serial
    // port's settling after the open, a TCP connect), so that the window
    // stays answering through them (none: nothing is called).
    void SetWhileWaiting(std::function<void()> whileWaiting) { whileWaiting_ = std::move(whileWaiting); }

protected:
    void WhileWaiting()
    {
        if (whileWaiting_) whileWaiting_();
    }

    ILinkTrace* trace_ = nullptr;
    std::function<void()> whileWaiting_;
};
