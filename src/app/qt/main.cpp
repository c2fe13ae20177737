// kestrune: the updater window. "kestrune /NN" runs station NN's automatic
// mode instead, without a window and without a display.
#include <cstdio>
#include <string>
#include <vector>

#include "window_start.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (IsAutomaticCommandLine(arguments)) return RunAutomaticMode(arguments);
    if (!DisplayAvailable()) {
        std::fputs("kestrune: no display to open the window on (DISPLAY is not set).\n"
                   "Use kestrune-cli for a terminal, or kestrune /NN for a station's automatic mode.\n",
                   stderr);
        return ExitNoDisplay;
    }
    return RunWindow(argc, argv);
}
