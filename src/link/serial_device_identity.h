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

// What a serial device is, whatever name reaches it: the file its name
// resolves to, its device number, and for a USB adapter its name under
// /dev/serial/by-id, which stays when the adapter comes back as another
// ttyUSBn. A kept block records it when it is read, so a name that later
// leads elsewhere (a udev alias after a re-plug) is not taken for its unit.
// On Windows the COM name is all there is.
struct SerialDeviceIdentity {
    std::string resolvedPath;  // links followed; the name as given when it does not resolve
    std::string deviceNumber;  // "136:3", major:minor of a character device; empty otherwise
    std::string byIdName;      // "/dev/serial/by-id/usb-..." leading to it; empty when none does
};

// The identity of the device a name leads to now; byIdFolder is where
// adapters' stable names are looked for.
SerialDeviceIdentity IdentifySerialDevice(const std::string& device);
SerialDeviceIdentity IdentifySerialDevice(const std::string& device, const std::string& byIdFolder);

// One device: by its by-id name when both have one, else by its device
// number when both have one, else by the resolved path.
bool SameSerialIdentity(const SerialDeviceIdentity& a, const SerialDeviceIdentity& b);

// For people: the name, and what it led to where that says more
// ("/tmp/com1 -> /dev/pts/3", "/dev/ttyUSB0 -> /dev/serial/by-id/usb-...").
std::string SerialIdentityText(const std::string& device, const SerialDeviceIdentity& identity);
