#include "window_start.h"

#include <cstdio>
#include <cstdlib>

#include <QApplication>

#include "app/updater_app.h"
#include "headless_front_end.h"
#include "platform/clock.h"
#include "platform/stop_request.h"
#include "program_icon.h"
#include "qt_front_end.h"

bool IsAutomaticCommandLine(const std::vector<std::string>& arguments)
{
    CHeadlessFrontEnd frontEnd;
    CUpdaterDlg probe(frontEnd, RealClock(), arguments);
    probe.ParseCommandLine();
    return probe.State().automaticMode != 0;
}

int RunAutomaticMode(const std::vector<std::string>& arguments)
{
    // A supervisor's SIGTERM stops the station at the next safe point.
    InstallStopHandlers();
    CHeadlessFrontEnd frontEnd;
    CUpdaterApp app(frontEnd, RealClock(), arguments);
    app.InitInstance();
    CUpdaterDlg* dialog = app.Dialog();
    if (!dialog || dialog->StationRefused()) return ExitStationRefused;
    if (StopSignal()) return 128 + StopSignal();
    return dialog->LastResultCode() >= 0 ? dialog->LastResultCode() : ExitNoResult;
}

bool DisplayAvailable()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

int RunWindow(int& argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setWindowIcon(ProgramIcon());
    // The dialog ends the program, not the last window that closes (a Status window).
    QApplication::setQuitOnLastWindowClosed(false);

    // QApplication has taken its own options (-platform ...) out of argv.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    CQtFrontEnd frontEnd;
    StartOptions start;
    start.detectedPorts = DetectedPortChoices();
    CUpdaterApp app(frontEnd, RealClock(), arguments, start);
    app.InitInstance();
    return 0;
}
