// LinkAddress: where a link goes. A serial link opens a COM port (index 0-7
// for COM1-COM8) or a device path at a baud index; a TCP link connects to a
// dotted-decimal IPv4 address and port. One ITargetLink::Open takes either.
#pragma once
#include <cstdint>
#include <string>

// The kinds of link the engines run over; LinkTraits says how each behaves.
enum LinkKind : uint8_t { LinkSerial = 0, LinkTcp = 1 };

// The name of a kind in options, marks and messages: "rs232c" or "ethernet".
constexpr const char* LinkKindName(LinkKind kind) { return kind == LinkSerial ? "rs232c" : "ethernet"; }

struct LinkAddress {
    LinkKind kind = LinkSerial;
    // serial
    uint8_t portIndex = 0;  // COM1..COM8 as 0..7, used when device is empty
    std::string device;     // a device path (/dev/ttyUSB0, a by-id link) instead of COMn
    uint8_t baudIndex = 0;  // 0-4, see BaudRates
    // TCP
    std::string host;  // dotted-decimal IPv4
    uint16_t port = 0;
};

inline LinkAddress ComPortAddress(uint8_t portIndex, uint8_t baudIndex)
{
    return LinkAddress{.kind = LinkSerial, .portIndex = portIndex, .baudIndex = baudIndex};
}

inline LinkAddress SerialDeviceAddress(const std::string& device, uint8_t baudIndex)
{
    return LinkAddress{.kind = LinkSerial, .device = device, .baudIndex = baudIndex};
}

inline LinkAddress TcpAddress(const std::string& host, uint16_t port)
{
    return LinkAddress{.kind = LinkTcp, .host = host, .port = port};
}
