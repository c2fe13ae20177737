// The serial ports of the machine, as an operator picks one: the device, its
// stable by-id name, what is behind it and whether it can be opened now.
#pragma once
#include <string>
#include <vector>

#include "link/device_system.h"
#include "link/port_access.h"

struct SerialPortInfo {
    EnumeratedPort port;
    std::string byIdLink;  // /dev/serial/by-id/..., empty when it has none
    PortAccessStatus access;
};

// Ordered by device name; the listing opens no port.
std::vector<SerialPortInfo> ListSerialPorts(IDeviceSystem& system);

const char* TransportName(PortTransport transport);  // "USB", "native", "Bluetooth"

// What the port is, for people: the USB product name, else the system's
// description unless that only repeats the device name; may be empty.
std::string SerialPortWhat(const EnumeratedPort& port);

// The Port list's label of a detected port: its device and what it is.
std::string SerialPortLabel(const SerialPortInfo& info);
