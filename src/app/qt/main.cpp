// kestrune: the updater window. "kestrune /NN" runs station NN's automatic
// mode instead, without a window and without a display.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/program_version.h"
#include "window_start.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // Asked before anything else, so that neither needs a display or a package.
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            std::fputs(WindowHelpText().c_str(), stdout);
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
    if (!DisplayAvailable()) {
        std::fputs(
            "kestrune: no display to open the window on (DISPLAY is not set).\n"
            "Use kestrune-cli for a terminal, or kestrune /NN for a station's automatic mode.\n",
            stderr);
        return ExitNoDisplay;
    }
    return RunWindow(argc, argv);
}
