/*
 * Carries out the automatic run of one station and turns its outcome into an exit status. The
 * sinks are opened first, because the application is built with the start options they supply;
 * once InitInstance returns, the status is read from the dialog and passed through the sinks'
 * Finish.
 */
#include "station_run.h"

#include <cstdio>

#include "app/updater_app.h"
#include "command_sinks.h"
#include "platform/clock.h"
#include "platform/stop_request.h"

namespace {

// The first match wins: a refused start, then a stop signal, then a kept block, then the result
// code. A run stopped by signal 15 therefore returns ExitSignalBase + 15 even if a result was
// already set.
int StationStatus(const CUpdaterDlg* dialog, const CliOptions& options, const char* program)
{
    if (!dialog || dialog->StationRefused() || dialog->FolderRefused()) return ExitUsage;
    if (StopSignal()) return ExitSignalBase + StopSignal();
    if (dialog->KeptBlockRefused()) return ExitParameterBlockKept;
    if (dialog->LastResultCode() < 0) {
        // The + 1 skips the leading character, so "/07" is printed as 07.
        std::fprintf(stderr, "%s: the automatic run of station %s reported no result\n", program,
                     options.station.c_str() + 1);
        return 1;
    }
    return dialog->LastResultCode();
}

}  // namespace

int RunStationCommand(const CliOptions& options, const char* program, IFrontEnd& frontEnd)
{
    CCommandSinks sinks(program);
    std::string error;
    if (!sinks.Open(options, error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return ExitUsage;
    }
    CUpdaterApp app(frontEnd, RealClock(), {options.station}, sinks.Start(options));
    app.InitInstance();
    return sinks.Finish(StationStatus(app.Dialog(), options, program));
}
