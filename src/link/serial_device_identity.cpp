/*
 * Resolves a serial address to a path, an explicit device winning over the port index, and
 * compares two paths; ones that cannot be checked count as different.
 */
#include "link/serial_device_identity.h"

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

bool SameSerialDevice(const std::string& a, const std::string& b)
{
    if (a == b) return true;
    std::error_code error;
    const bool same = std::filesystem::equivalent(a, b, error);
    return !error && same;
}
