// How the kestrune program starts: automatic mode without any window, the
// window otherwise.
#pragma once
#include <string>
#include <vector>

// Exit statuses of automatic mode, the same as kestrune-cli /NN.
constexpr int ExitStationRefused = 3;  // a station number outside 01..20
constexpr int ExitFolderInUse = 3;     // another process holds the work or station folder
constexpr int ExitNoResult = 1;        // the run reported no result
constexpr int ExitNoDisplay = 2;       // the window was asked for without a display

// The command line selects automatic mode, by the controller's own parsing.
bool IsAutomaticCommandLine(const std::vector<std::string>& arguments);

// The automatic run of the station on the command line, headless; its exit status.
int RunAutomaticMode(const std::vector<std::string>& arguments);

// A display to open the window on: X11, Wayland, or a platform named in QT_QPA_PLATFORM.
bool DisplayAvailable();

// The window program: start-up, the modal dialog, the end; its exit status.
int RunWindow(int& argc, char** argv);

// The --help text.
const char* WindowHelpText();
