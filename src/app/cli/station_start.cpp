#include "station_start.h"

#include <cstdio>

#include "cli_options.h"
#include "headless_front_end.h"
#include "platform/stop_request.h"
#include "station_run.h"

int StartFromCommandLine(const std::vector<std::string>& arguments, const char* program, bool& automatic)
{
    CliOptions options;
    std::string error;
    const int parsed = ParseCliOptions(arguments, options, error);
    // The updater's own rule decides: only a station's number asks for automatic mode.
    automatic = !options.station.empty();
    if (!automatic) return 0;
    if (!parsed) {
        std::fprintf(stderr, "%s: %s\nTry %s --help.\n", program, error.c_str(), program);
        return ExitUsage;
    }
    // A supervisor's stop (SIGTERM; on Windows Ctrl-Break or the console's close) stops the station at the next safe point.
    InstallStopHandlers(program);
    CHeadlessFrontEnd frontEnd;
    return RunStationCommand(options, program, frontEnd);
}

StartOptions WindowStartOptions(IRunHistory* history, const char* program)
{
    StartOptions start;
    start.runHistory = history;
    start.programName = program;
    start.commandName = "window";
    start.detectedPorts = DetectedPortChoices();
    return start;
}
