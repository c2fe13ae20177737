// Which device a serial address opens, and whether two names are the same
// device. The product gives no serial number, so the port's device is all
// that tells one unit on a serial line from another.
#pragma once
#include <string>
#include <vector>

#include "link/link_address.h"

// The device a serial address opens: its path, or for COMn $KESTRUNE_COMn
// when set, else /dev/ttyS(n-1).
std::string SerialDeviceOf(const LinkAddress& address);

// What each of COM1 to COM8 opens now, and whether $KESTRUNE_COMn says so.
struct ComPortMapping {
    std::string name;    // "COM1"
    std::string device;  // "/dev/ttyS0", or the variable's value
    bool fromEnvironment = false;
    bool present = true;  // the device exists now (ComPortMappings looks)
};
std::vector<ComPortMapping> ComPortMappings();

// Both names lead to one device now: equal, or the same file once links
// (a by-id link, a pseudo-terminal's link) are followed.
bool SameSerialDevice(const std::string& a, const std::string& b);
