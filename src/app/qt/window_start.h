// How the kestrune program starts: automatic mode without any window, the
// window otherwise.
#pragma once
#include <string>
#include <vector>

constexpr int ExitFolderInUse = 3;  // another process holds the work folder, as kestrune-cli says it
constexpr int ExitNoDisplay = 2;    // the window was asked for without a display

// Automatic mode when the command line names a station (/NN, with the
// options kestrune-cli /NN takes): the run, headless, and its exit status
// as kestrune-cli /NN gives it. automatic is false for any other command line
// (the window's), and nothing has been done then.
int StartFromCommandLine(const std::vector<std::string>& arguments, bool& automatic);

// A display to open the window on: X11, Wayland, or a platform named in QT_QPA_PLATFORM.
bool DisplayAvailable();

// The window program: start-up, the modal dialog, the end; its exit status.
int RunWindow(int& argc, char** argv);

// The --help text.
std::string WindowHelpText();
