// The COM port names this system's programs take, and the words their help
// and the ports listing use for what COMn opens: Linux maps COM1 to COM8 onto
// devices ($KESTRUNE_COMn, else /dev/ttyS(n-1)), Windows opens its own COMn.
#pragma once
#include <string>

// The highest n of COMn that --port takes: 8 on Linux, 256 on Windows.
int HighestComPort();
// What --port takes, for its refusal: "COM1 to COM256".
const char* PortOptionValues();
// The --port lines of --help, from "  --port" to the end of its last line.
const char* PortOptionHelp();
// The environment lines of --help for the COM ports; empty where none apply.
const char* ComPortEnvironmentHelp();
// The heading of the ports listing's COMn table.
const char* ComPortListHeading();
// What the ports listing says when it found no port.
const char* NoSerialPortsText();
