// kestrune-cli ports: the serial ports as a technician reads them, or as
// one JSON object a line for scripts.
#pragma once
#include <string>
#include <vector>

#include "link/serial_ports.h"

std::string PortListingText(const std::vector<SerialPortInfo>& ports);
std::string PortListingJson(const std::vector<SerialPortInfo>& ports);
