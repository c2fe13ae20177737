// kestrune-monitor: shows the twenty records of the station table that the
// stations of automatic mode write, once or live.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <time.h>
#include <unistd.h>

#include "package/station_reader.h"
#include "platform/program_version.h"
#include "station_view.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

void PrintUsage(std::FILE* out)
{
    std::fprintf(out,
                 "Usage: kestrune-monitor [--watch] [--json]\n"
                 "Shows the station table of automatic mode: for each station 01-20 its\n"
                 "status, caption, progress and last error line, and whether its process is\n"
                 "running, has ended (with its result code) or was lost (gone without a result),\n"
                 "with its process id, start time and heartbeat.\n"
                 "\n"
                 "  --watch   refresh every 500 ms until interrupted (Ctrl+C); on a terminal\n"
                 "            the screen is cleared before each refresh\n"
                 "  --json    print the table as JSON for other programs; with --watch one\n"
                 "            JSON document per line and refresh. Texts are single bytes:\n"
                 "            each byte is taken as Latin-1 (0x80 and above as \\u00XX)\n"
                 "  --help    show this text\n"
                 "  --version  show the version and the package key of this build\n"
                 "\n"
                 "The table is the shared-memory object %s, or the one that\n"
                 "$%s names; the liveness records are the object of that name\n"
                 "with \".status\" appended.\n"
                 "Exit status: 0 shown, 1 the table does not exist or cannot be read, 2 bad option.\n",
                 DefaultStationTableName, StationTableNameVariable);
}

// 1 when the table was shown; else the reason on standard error, unless it is
// the same as lastProblem (a watch that waits says so once, not every refresh).
int ShowOnce(bool json, bool clear, std::string* lastProblem = nullptr)
{
    StationTableView view;
    if (!ReadStationTable(view)) {
        int error = errno;
        std::string problem = "station table " + view.tableName;
        if (error == ENOENT)
            problem += " does not exist yet (the first station that runs, kestrune /NN, creates it)";
        else
            problem += std::string(" cannot be read: ") + std::strerror(error);
        if (!lastProblem || *lastProblem != problem) std::fprintf(stderr, "%s\n", problem.c_str());
        if (lastProblem) *lastProblem = problem;
        return 0;
    }
    if (lastProblem) lastProblem->clear();
    std::string text = json ? StationTableJson(view) : StationTableText(view);
    if (clear) std::fputs("\033[H\033[2J", stdout);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    bool watch = false;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--watch") {
            watch = true;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        } else if (arg == "--version") {
            std::fputs(VersionText("kestrune-monitor").c_str(), stdout);
            return 0;
        } else {
            std::fprintf(stderr, "kestrune-monitor: unknown option %s\n", arg.c_str());
            PrintUsage(stderr);
            return 2;
        }
    }

    if (!watch) return ShowOnce(json, false) ? 0 : 1;

    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::string lastProblem;
    const bool clearScreen = isatty(STDOUT_FILENO) == 1;
    while (!interrupted) {
        // A supervisor may start before the first station: keep looking.
        // Clear-screen codes are for a terminal; a pipe or a file gets the tables one after another.
        ShowOnce(json, !json && clearScreen, &lastProblem);
        timespec pause{0, 500 * 1000 * 1000};
        while (!interrupted && nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
    return 0;
}
