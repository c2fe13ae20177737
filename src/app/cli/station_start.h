// How the window programs (the Qt one and the Windows one) start: automatic
// mode without any window when the command line names a station, the window
// otherwise.
#pragma once
#include <string>
#include <vector>

#include "app/updater_dlg.h"

constexpr int ExitFolderInUse = 3;  // another process holds the work folder, as kestrune-cli says it

// Automatic mode when the command line names a station (/NN, with the
// options kestrune-cli /NN takes): the run, without a window, its lines on
// standard error, and its exit status as kestrune-cli /NN gives it.
// automatic is false for any other command line (the window's), and nothing
// has been done then. program: the name in messages.
int StartFromCommandLine(const std::vector<std::string>& arguments, const char* program, bool& automatic);

// What the window starts its dialog with: every run goes into the run history.
StartOptions WindowStartOptions(IRunHistory* history, const char* program);
