// kestrune.exe: the updater window on Windows. "kestrune.exe /NN" runs
// station NN's automatic mode instead, without a window and without a
// console of its own: a line controller starts it as it would any program.
#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include "app/history/history_writer.h"
#include "app/updater_app.h"
#include "platform/clock.h"
#include "platform/program_version.h"
#include "platform/wide_text_win32.h"
#include "station_start.h"
#include "win32_front_end.h"

namespace {

const char* const HelpText =
    "Usage: kestrune.exe [/NN]\n"
    "  or:  kestrune.exe [--json] [--require-signature] [--trace FILE] [--history FILE]\n"
    "                    [--mqtt URL ...] /NN\n"
    "  or:  kestrune.exe --version | --help\n"
    "\n"
    "Rewrites the firmware of the product from an update package, in a window:\n"
    "the link (RS-232C with its port, or ETHERNET with the product's address) and\n"
    "the buttons Check communication, Update and Quit. The window loads the\n"
    "default package KPLZ_MDX770RQ_R0039.bin from the working folder and ends if\n"
    "that does not load.\n"
    "\n"
    "  /NN  automatic mode of station NN (01 to 20), without a window: the folder\n"
    "       NN beside the program holds UpdateInformationNN.txt; progress and\n"
    "       result go to the shared station table \"UpdateInformation\" (see\n"
    "       kestrune-monitor.exe). Its options, exit status and output are those\n"
    "       of kestrune-cli.exe /NN; the output goes to the console it was started\n"
    "       from, if any (start /wait kestrune.exe /05 waits for its exit status).\n";

// A window program has no console of its own: started from one, it writes
// to its parent's. Output already sent to a pipe or a file stays there.
void UseParentConsole()
{
    const auto usable = [](DWORD which) {
        HANDLE handle = GetStdHandle(which);
        return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
    };
    const bool out = usable(STD_OUTPUT_HANDLE);
    const bool error = usable(STD_ERROR_HANDLE);
    if ((out && error) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!out) std::freopen("CONOUT$", "w", stdout);
    if (!error) std::freopen("CONOUT$", "w", stderr);
}

std::vector<std::string> Arguments()
{
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide && i < count; ++i) arguments.push_back(Utf8Of(wide[i]));
    if (wide) LocalFree(wide);
    return arguments;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    const std::vector<std::string> arguments = Arguments();
    // The window takes no arguments; anything else is for a console.
    if (!arguments.empty()) UseParentConsole();
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h" || argument == "/?") {
            std::fputs(HelpText, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::fputs(VersionText("kestrune").c_str(), stdout);
            return 0;
        }
    }
    bool automatic = false;
    const int status = StartFromCommandLine(arguments, "kestrune", automatic);
    if (automatic) return status;

    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                        ICC_STANDARD_CLASSES | ICC_INTERNET_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    CWin32FrontEnd frontEnd(instance);
    std::string error;
    const std::unique_ptr<CHistoryWriter> history = MakeHistoryWriter("", "kestrune", error);
    CUpdaterApp app(frontEnd, RealClock(), arguments, WindowStartOptions(history.get(), "kestrune"));
    app.InitInstance();
    return app.Dialog() && app.Dialog()->FolderRefused() ? ExitFolderInUse : 0;
}
