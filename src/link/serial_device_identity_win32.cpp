// A serial device's identity on Windows: the COM name itself; the system
// has no links to it and no device numbers to compare.
#include "link/serial_device_identity.h"

SerialDeviceIdentity IdentifySerialDevice(const std::string& device, const std::string& byIdFolder)
{
    (void)byIdFolder;
    SerialDeviceIdentity identity;
    identity.resolvedPath = device;
    return identity;
}
