// kestrune-cli ports: the serial ports as a technician reads them, or as
// one JSON object a line for scripts.
#pragma once
#include <string>
#include <vector>

#include "link/serial_device_identity.h"
#include "link/serial_ports.h"

// com: what COM1 to COM8 open (ComPortMappings()); each port names the COMn
// that opens it, and the text ends with the whole list.
std::string PortListingText(const std::vector<SerialPortInfo>& ports, const std::vector<ComPortMapping>& com = {});
std::string PortListingJson(const std::vector<SerialPortInfo>& ports, const std::vector<ComPortMapping>& com = {});
