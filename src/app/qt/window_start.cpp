/*
 * Tests whether the environment names a display, runs the window program from Qt's start to its
 * exit status, and holds the help text. RunWindow works in a fixed order: the QApplication first,
 * then the arguments Qt left over, then the front end, the history and the start options, and last
 * the application object that uses them all. These are locals of one function, so they go away in
 * reverse order when it returns.
 */
#include "window_start.h"

#include <cstdio>
#include <cstdlib>

#include <QApplication>

#include "app/history/history_writer.h"
#include "app/mqtt/mqtt_settings.h"
#include "app/updater_app.h"
#include "platform/clock.h"
#include "program_icon.h"
#include "qt_front_end.h"
#include "qt_start_messages.h"

bool DisplayAvailable()
{
    // One variable is enough, and one that is set but empty counts as unset. No connection is
    // tried here, so true means that a display is named, not that it can be reached.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

int RunWindow(int& argc, char** argv)
{
    // The QApplication constructor loads the platform plugin and opens the display, and Qt aborts
    // the process when it cannot. The Begin and End calls enclose that step alone.
    BeginQtStart();
    QApplication application(argc, argv);
    EndQtStart();
    QApplication::setWindowIcon(ProgramIcon());
    // The dialog ends the program, not the last window that closes (a Status window).
    QApplication::setQuitOnLastWindowClosed(false);

    // QApplication has taken its own options (-platform ...) out of argv.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    CQtFrontEnd frontEnd;
    std::string error;
    // The writer stays owned here and the start options get a bare pointer from it. Declared
    // before app, it is destroyed after app; keep that order.
    const std::unique_ptr<CHistoryWriter> history = MakeHistoryWriter("", "kestrune", error);
    const StartOptions start = WindowStartOptions(history.get(), "kestrune");
    CUpdaterApp app(frontEnd, RealClock(), arguments, start);
    // QApplication::exec is not called in this function, so the window's whole life falls within
    // this call. What is left afterwards is to work out the exit status.
    app.InitInstance();
    // Dialog() can be null, so it is tested first. A refused folder is the one case with a status
    // of its own; an update that failed in the window still ends with 0.
    return app.Dialog() && app.Dialog()->FolderRefused() ? ExitFolderInUse : 0;
}

// The numbers under "Exit status" are typed in by hand. A change to a constant such as
// ExitNoDisplay (2) must be made here as well.
std::string WindowHelpText()
{
    // The first piece is made a std::string so that + can join the MQTT options to the literals
    // around it. They land between the last /NN option and the blank line before "Environment:",
    // so they have to be whole lines.
    return std::string("Usage: kestrune [/NN]\n"
                       "  or:  kestrune [OPTIONS OF /NN] /NN\n"
                       "  or:  kestrune --version | --help\n"
                       "\n"
                       "Rewrites the firmware of the product from an update package, in a window:\n"
                       "the link (RS-232C with its port, or ETHERNET with the product's address) and\n"
                       "the buttons Check communication, Update and Quit.\n"
                       "\n"
                       "Commands:\n"
                       "  (none)     open the window; it loads the default package\n"
                       "             KPLZ_MDX770RQ_R0039.bin from the working folder and ends if\n"
                       "             that does not load\n"
                       "  /NN        automatic mode of station NN (01 to 20), without a window or a\n"
                       "             display: the station folder NN in the program folder holds\n"
                       "             UpdateInformationNN.txt; progress and result go to the shared\n"
                       "             station table /UpdateInformation (see kestrune-monitor)\n"
                       "\n"
                       "Options:\n"
                       "  --help     this text\n"
                       "  --version  the version and the package key of this build\n"
                       "\n"
                       "Options of /NN (before or after it), as kestrune-cli /NN takes them:\n"
                       "  --json     one JSON object a line on stdout for each run event\n"
                       "  --require-signature\n"
                       "             refuse every package when the program folder has no\n"
                       "             trusted-keys/ with a key in it\n"
                       "  --trace FILE\n"
                       "             every byte sent and received on every link to FILE (created\n"
                       "             0600), one line per frame, text line or datagram\n"
                       "  --history FILE\n"
                       "             the run history's database (default: history.sqlite beside\n"
                       "             Work/)\n"
                       "  --mqtt URL\n"
                       "             each run event to the MQTT broker mqtt://HOST[:PORT] or\n"
                       "             mqtts://HOST[:PORT], on kestrune/LINE/HOST/station/NN/events\n") +
           MqttOptionsHelp() +
           "\n"
           "Environment:\n"
           "  KESTRUNE_HOME   the program folder: work folder Work/ and the stations'\n"
           "                  folders. Unset: the program's own folder, or for an\n"
           "                  installed program $XDG_STATE_HOME/kestrune/\n"
           "                  (~/.local/state/kestrune/)\n"
           "  KESTRUNE_COMn   the device that COMn opens (default /dev/ttyS(n-1))\n"
           "  KESTRUNE_STATION_TABLE\n"
           "                  /NN: the name of the shared station table (default\n"
           "                  /UpdateInformation); kestrune-monitor must read the same\n"
           "  DISPLAY, WAYLAND_DISPLAY\n"
           "                  the display the window opens on\n"
           "\n"
           "Exit status:\n"
           "  0          the window was closed\n"
           "  /NN        the run's result code, as kestrune-cli /NN; 3 for a station\n"
           "             outside 01 to 20 or a refused option\n"
           "  10         /NN refused before anything was sent: a parameter block is kept\n"
           "  130, 143   /NN stopped by Ctrl-C or SIGTERM at the next safe point\n"
           "  3          the work folder (the station folder for /NN) is in use by another\n"
           "             process, named in the message; nothing was loaded or deleted\n"
           "  1          the display cannot be reached\n"
           "  2          no display is set\n";
}
