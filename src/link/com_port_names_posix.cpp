#include "link/com_port_names.h"

#include "link/serial_link.h"

int HighestComPort() { return SerialPortCount; }

const char* PortOptionValues() { return "COM1 to COM8 or a device path such as /dev/ttyUSB0"; }

const char* PortOptionHelp()
{
    return "  --port COM1..COM8|PATH  serial port (RS-232C link only): COMn opens $KESTRUNE_COMn\n"
           "                          or /dev/ttyS(n-1); or a device path, /dev/ttyUSB0,\n"
           "                          /dev/serial/by-id/...\n";
}

const char* ComPortEnvironmentHelp()
{
    return "  KESTRUNE_COMn           the device that COMn opens (default /dev/ttyS(n-1));\n"
           "                          \"kestrune-cli ports\" shows what each opens\n";
}

const char* ComPortListHeading() { return "--port COMn opens ($KESTRUNE_COMn when set, else /dev/ttyS(n-1)):"; }

const char* NoSerialPortsText()
{
    return "No serial ports found. COM1 to COM8 open $KESTRUNE_COMn when set, else /dev/ttyS0 to "
           "/dev/ttyS7; --port also takes a device path.";
}
