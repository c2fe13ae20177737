/*
 * Builds the operator's list of serial ports and the text shown for each one. ListSerialPorts
 * joins the enumeration, the by-id links and the access probe into one record per port and sorts
 * the records last. The text functions work only on what they are passed and ask the system for
 * nothing.
 */
#include "link/serial_ports.h"

#include <algorithm>
#include <cstdlib>

namespace {

// ttyS2 before ttyS10: the name without its trailing number, then the number.
bool DeviceBefore(const std::string& a, const std::string& b)
{
    // "/dev/ttyS10" splits into ("/dev/ttyS", 10) and "/dev/ttyS2" into ("/dev/ttyS", 2), so 2 <
    // 10 decides where plain text would put "10" first. A name without trailing digits gets -1 and
    // sorts before the same name with 0.
    const auto split = [](const std::string& name) {
        size_t digits = name.size();
        while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
        const long number = digits < name.size() ? std::atol(name.c_str() + digits) : -1;
        return std::make_pair(name.substr(0, digits), number);
    };
    return split(a) < split(b);
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts(IDeviceSystem& system)
{
    const auto links = system.ByIdLinks();
    std::vector<SerialPortInfo> ports;
    for (const EnumeratedPort& port : system.EnumeratePorts()) {
        SerialPortInfo info;
        info.port = port;
        for (const auto& [link, device] : links)
            if (device == port.device) info.byIdLink = link;
        info.access = ProbePortAccess(system, port.device);
        ports.push_back(info);
    }
    std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
        return DeviceBefore(a.port.device, b.port.device);
    });
    return ports;
}

const char* TransportName(PortTransport transport)
{
    switch (transport) {
    case PortTransport::Usb: return "USB";
    case PortTransport::Bluetooth: return "Bluetooth";
    case PortTransport::Native: break;
    }
    return "native";
}

std::string SerialPortWhat(const EnumeratedPort& port)
{
    if (!port.product.empty()) return port.product;
    const std::string& what = port.description;
    // libserialport describes a native port by its own name: nothing to add then.
    const bool ownName = port.device.size() >= what.size() &&
                         port.device.compare(port.device.size() - what.size(), what.size(), what) == 0;
    // "/dev/ttyS0" ends in the description "ttyS0", so the result is empty. An empty description
    // counts as a match too.
    return ownName ? std::string() : what;
}

std::string SerialPortLabel(const SerialPortInfo& info)
{
    const std::string what = SerialPortWhat(info.port);
    return what.empty() ? info.port.device : info.port.device + " - " + what;
}
