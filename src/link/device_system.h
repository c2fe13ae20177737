// What the link layer asks the system about serial devices: the ports it
// has, their by-id names, and the facts that say why one cannot be opened.
// One real implementation per system (libserialport, stat and /proc; the
// registry and CreateFile on Windows); tests put a fake in
// its place to produce every reason on any machine.
#pragma once
#include <string>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/device_holders.h"

enum class PortTransport { Native, Usb, Bluetooth };

// A port as the enumeration found it.
struct EnumeratedPort {
    std::string device;  // /dev/ttyUSB0
    PortTransport transport = PortTransport::Native;
    std::string description;  // what the system calls it, e.g. "FT232R USB UART"
    int usbVendor = -1;       // USB only
    int usbProduct = -1;
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
};

struct DeviceFacts {
    bool characterDevice = false;
    uint64_t rdev = 0;   // dev_t
    uint32_t group = 0;  // gid_t
};

class IDeviceSystem {
public:
    virtual ~IDeviceSystem() = default;
    virtual std::vector<EnumeratedPort> EnumeratePorts() = 0;
    // (link, device it leads to) for every /dev/serial/by-id entry.
    virtual std::vector<std::pair<std::string, std::string>> ByIdLinks() = 0;
    // 0 with facts filled, else the errno of stat.
    virtual int StatDevice(const std::string& path, DeviceFacts& facts) = 0;
    // 0 when this process may open the path for reading and writing, else the errno.
    virtual int CheckReadWrite(const std::string& path) = 0;
    virtual std::vector<ProcessRef> ProcessesHolding(uint64_t rdev) = 0;
    virtual std::string GroupName(uint32_t group) = 0;
    // The running process has the group now.
    virtual bool HasGroup(uint32_t group) = 0;
    // The user is a member in the group database (perhaps since the last login).
    virtual bool UserListedInGroup(uint32_t group) = 0;
    virtual std::string UserName() = 0;
};

IDeviceSystem& RealDeviceSystem();
