// Automatic mode from a command line (kestrune-cli /NN, kestrune /NN): the
// station's run with the sinks the options ask for, and its exit status.
#pragma once
#include "app/front_end.h"
#include "cli_options.h"

// options: parsed, with a station. program: the name in messages.
// Stop signals are the caller's to install. The exit status: the run's
// result code; ExitUsage for a station outside 01..20, a folder in use or
// a sink that would not open; ExitParameterBlockKept; 128 + a stop's signal.
int RunStationCommand(const CliOptions& options, const char* program, IFrontEnd& frontEnd);
