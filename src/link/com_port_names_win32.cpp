#include "link/com_port_names.h"

// Windows numbers its ports up to COM256; USB adapters mostly land above COM8.
int HighestComPort() { return 256; }

const char* PortOptionValues() { return "COM1 to COM256"; }

const char* PortOptionHelp()
{
    return "  --port COM1..COM256     serial port (RS-232C link only), also written com12 or\n"
           "                          \\\\.\\COM12; \"kestrune-cli ports\" lists the machine's\n";
}

const char* ComPortEnvironmentHelp() { return ""; }

const char* ComPortListHeading() { return "--port COMn opens:"; }

const char* NoSerialPortsText() { return "No serial ports found. --port takes COM1 to COM256."; }
