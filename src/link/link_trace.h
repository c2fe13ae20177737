// The hook through which a link shows every byte it hands to the system or
// takes from it, for a wire trace. The caller sets it; a link without one
// pays a pointer test per system call and nothing more.
#pragma once
#include <cstdint>
#include <string>

// Tool: events of the tool itself (the operator's stop), not of one link.
enum class TraceChannel : uint8_t { Serial, Tcp, Udp, Tool };
enum class TraceDirection : uint8_t { Sent, Received };

class ILinkTrace {
public:
    virtual ~ILinkTrace() = default;
    // Bytes as one system call wrote or read them. port: the TCP port of the
    // connection, the UDP peer port, 0 on serial.
    virtual void LinkBytes(TraceChannel channel, uint16_t port, TraceDirection direction, const uint8_t* bytes,
                           uint32_t count) = 0;
    // Opening, closing, a failed open: a line of its own.
    virtual void LinkEvent(TraceChannel channel, uint16_t port, const std::string& text) = 0;
    // How many information slots the product's 'I' answers carry: such a
    // frame has no length field, so a reader of the bytes needs the count.
    virtual void SetInfoSlotCount(uint8_t count) { (void)count; }
};
