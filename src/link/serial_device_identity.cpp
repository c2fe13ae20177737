#include "link/serial_device_identity.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "link/serial_link.h"

std::string SerialDeviceOf(const LinkAddress& address)
{
    if (!address.device.empty()) return address.device;
    char path[512];
    CSerialLink::DevicePath(address.portIndex, path, sizeof path);
    return path;
}

std::vector<ComPortMapping> ComPortMappings()
{
    std::vector<ComPortMapping> mappings;
    for (uint8_t k = 0; k < SerialPortCount; ++k) {
        ComPortMapping mapping;
        mapping.name = PortNames[k];
        const char* configured = std::getenv(("KESTRUNE_" + mapping.name).c_str());
        mapping.fromEnvironment = configured && *configured;
        mapping.device = SerialDeviceOf(ComPortAddress(k, 0));
        std::error_code error;
        mapping.present = std::filesystem::exists(mapping.device, error);
        mappings.push_back(mapping);
    }
    return mappings;
}

bool SameSerialDevice(const std::string& a, const std::string& b)
{
    if (a == b) return true;
    std::error_code error;
    const bool same = std::filesystem::equivalent(a, b, error);
    return !error && same;
}

SerialDeviceIdentity IdentifySerialDevice(const std::string& device)
{
    return IdentifySerialDevice(device, "/dev/serial/by-id");
}

bool SameSerialIdentity(const SerialDeviceIdentity& a, const SerialDeviceIdentity& b)
{
    if (!a.byIdName.empty() && !b.byIdName.empty()) return a.byIdName == b.byIdName;
    if (!a.deviceNumber.empty() && !b.deviceNumber.empty()) return a.deviceNumber == b.deviceNumber;
    return a.resolvedPath == b.resolvedPath;
}

std::string SerialIdentityText(const std::string& device, const SerialDeviceIdentity& identity)
{
    const std::string& stable = identity.byIdName.empty() ? identity.resolvedPath : identity.byIdName;
    return stable.empty() || stable == device ? device : device + " -> " + stable;
}
