// How the kestrune program starts: automatic mode without any window, the
// window otherwise.
#pragma once
#include <string>

#include "station_start.h"

constexpr int ExitNoDisplay = 2;  // the window was asked for without a display

// A display to open the window on: X11, Wayland, or a platform named in QT_QPA_PLATFORM.
bool DisplayAvailable();

// The window program: start-up, the modal dialog, the end; its exit status.
int RunWindow(int& argc, char** argv);

// The --help text.
std::string WindowHelpText();
