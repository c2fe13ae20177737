// kestrune-monitor: shows the twenty records of the station table that the
// stations of automatic mode write, once or live.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "package/station_json.h"
#include "package/station_reader.h"
#include "platform/program_version.h"
#include "broker_mode.h"
#include "host_check.h"
#include "app/history/history_writer.h"
#include "page_server.h"
#include "serve_address.h"
#include "station_advice.h"
#include "station_feed.h"
#include "station_view.h"
#include "platform/console_stop.h"

namespace {

// The one type, with volatile, that a signal handler may portably write while the main flow reads
// it. Only the --watch loop looks at it; Serve waits on CStopWaiter instead.
volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

// The lost station's advice in lines of the help's width.
std::string WrappedAdvice()
{
    // Takes the text word by word, split at single spaces, and starts a new line when the next
    // word would not fit. The last line comes back without a newline, which PrintUsage's format
    // adds.
    const std::string text = LostStationAdvice();
    std::string out, line = "A lost station (lost):";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // The 1 is the space before the word. A line of 72 characters still takes a word of 5 (72
        // + 1 + 5 = 78), but a word of 6 goes to the next line. A word is never cut, so one longer
        // than 78 overruns the width on a line of its own.
        if (line.size() + 1 + word.size() > 78) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    return out + line;
}

void PrintUsage(std::FILE* out)
{
    // The whole text is one printf format: its four %s take, in order, the MQTT options, the
    // table's default name, the variable that overrides it and the wrapped advice. Keep the
    // arguments in that order when moving a paragraph, and write a literal percent sign as %%.
    std::fprintf(out,
                 "Usage: kestrune-monitor [--watch] [--json]\n"
                 "  or:  kestrune-monitor --serve [ADDRESS:]PORT [--allow-host NAME ...] [--history FILE]\n"
                 "  or:  kestrune-monitor --mqtt URL [MQTT OPTIONS]\n"
                 "  or:  kestrune-monitor --version | --help\n"
                 "\n"
                 "Shows the station table of automatic mode: for each station 01-20 its\n"
                 "status, caption, progress and last error line, and whether its process is\n"
                 "running, has ended (with its result code) or was lost (gone without a result),\n"
                 "with its process id and how long its run has taken. The text fits the\n"
                 "terminal (80 columns when it is not one) and cuts a long error line with\n"
                 "\"...\"; --json has every text whole, and the start time and heartbeat.\n"
                 "\n"
                 "  --watch   refresh every 500 ms until interrupted (Ctrl+C); on a terminal\n"
                 "            the screen is cleared before each refresh\n"
                 "  --json    print the table as JSON for other programs; with --watch one\n"
                 "            JSON document per line and refresh. The table's texts are\n"
                 "            single bytes in Shift_JIS (code page 932), written as UTF-8; a\n"
                 "            byte that is no character there becomes U+FFFD\n"
                 "  --serve [ADDRESS:]PORT\n"
                 "            serve the station page for a browser until interrupted: the\n"
                 "            twenty stations live, /stations.json (the --json document) and\n"
                 "            /events (server-sent events). ADDRESS defaults to 127.0.0.1\n"
                 "            (this machine only); name another (0.0.0.0, [::]) to open it to\n"
                 "            the line's network. PORT 0 takes a free port. The page answers\n"
                 "            only requests that name as Host that address, the address they\n"
                 "            came in on or localhost (421 otherwise: another site's page in\n"
                 "            the browser cannot read the table)\n"
                 "  --allow-host NAME\n"
                 "            with --serve: also answer requests for NAME (the line PC's name\n"
                 "            on the network, or another address); may be given again\n"
                 "  --history FILE\n"
                 "            with --serve: the run history the page shows below the tiles\n"
                 "            (default: history.sqlite in the program folder)\n"
                 "  --mqtt URL\n"
                 "            publish the table to the MQTT broker at URL until interrupted: each\n"
                 "            station's state as one retained message (QoS 1) on\n"
                 "            kestrune/LINE/HOST/station/NN when it changes, and the monitor's\n"
                 "            presence on kestrune/LINE/HOST/monitor (offline by last will)\n"
                 "%s"
                 "  --help    show this text\n"
                 "  --version  show the version and the package key of this build\n"
                 "\n"
                 "The table is the shared-memory object %s, or the one that\n"
                 "$%s names; the liveness records are the object of that name\n"
                 "with \".status\" appended.\n"
                 "\n"
                 "%s\n"
                 "\n"
                 "A table or liveness object that a station would refuse (another user's,\n"
                 "open to others, cut short) is refused here too, with the reason; a record\n"
                 "that no station writes is shown as corrupt, with why.\n"
                 "\n"
                 "Exit status:\n"
                 "  0  shown\n"
                 "  1  the table does not exist, was refused or cannot be read (or, with\n"
                 "     --serve, the address cannot be listened on)\n"
                 "  2  bad option\n",
                 MqttOptionsHelp(), DefaultStationTableName, StationTableNameVariable, WrappedAdvice().c_str());
}

// The columns of the terminal on standard output, 80 when it is none or says nothing.
size_t TerminalWidth()
{
    const unsigned columns = StandardOutputColumns();
    return columns ? columns : DefaultTextWidth;
}

// 1 when the table was shown; else the reason on standard error, unless it is
// the same as lastProblem (a watch that waits says so once, not every refresh).
int ShowOnce(bool json, bool clear, size_t width, std::string* lastProblem = nullptr)
{
    StationTableView view;
    if (!ReadStationTable(view)) {
        // errno is picked up right after the failed read, before another call can overwrite it.
        const std::string problem = TableProblem(view, errno);
        if (!lastProblem || *lastProblem != problem) std::fprintf(stderr, "%s\n", problem.c_str());
        if (lastProblem) *lastProblem = problem;
        return 0;
    }
    // Forgetting the problem after a good read means that the same one is told again if the table
    // goes away later.
    if (lastProblem) lastProblem->clear();
    const std::string text =
        json ? AdvisedTableDocument(view).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n"
             : StationTableText(view, width);
    // Cursor home, then erase the screen. This comes after the read and the formatting, so a
    // failed read leaves the last good table standing.
    if (clear) std::fputs("\033[H\033[2J", stdout);
    std::fputs(text.c_str(), stdout);
    // Into a pipe or file stdout is normally buffered in blocks; without the flush a reader of
    // --watch would get its tables late and in lumps.
    std::fflush(stdout);
    return 1;
}

// Serves until SIGINT or SIGTERM; the table may appear and go while it serves.
int Serve(const ServeAddress& address, const std::string& historyPath,
          const std::vector<std::string>& allowedHosts)
{
    // Stops go to one thread that stops the server; the others never see them.
    CStopWaiter stop;
    IgnoreBrokenPipes();

    // The server keeps references to both feeds, so they are declared before it and destroyed
    // after it, when its destructor has already joined the workers that read them.
    CStationFeed feed;
    CHistoryFeed history(historyPath.empty() ? DefaultHistoryPath() : historyPath);
    CPageServer server(feed, &history, allowedHosts);
    std::string problem;
    // Binding comes before the feeds start, so an address that cannot be used ends the program
    // before either of them has read anything.
    if (!server.Bind(address, problem)) {
        std::fprintf(stderr, "kestrune-monitor: %s\n", problem.c_str());
        return 1;
    }
    feed.Start();
    history.Start();
    const bool v6 = address.host.find(':') != std::string::npos;
    std::printf("kestrune-monitor: serving the station page on http://%s%s%s:%d/ (Ctrl+C ends)\n", v6 ? "[" : "",
                address.host.c_str(), v6 ? "]" : "", server.Port());
    std::fflush(stdout);

    // Serve blocks this thread until the gate stops, so a second thread waits for the stop
    // request. It stops the station feed first, which lets open event streams end instead of
    // waiting for the next change, and the server last, which makes Serve return.
    std::thread stopper([&] {
        stop.Wait();
        feed.Stop();
        history.Stop();
        server.Stop();
    });
    const int served = server.Serve();
    if (!served) {
        // Listening failed after the bind: let the stopper go too.
        stop.Wake();
    }
    // The stopper uses the locals of this function by reference, so it has to end before they go.
    // After a failed Serve no signal may ever come, and without the Wake above this join would
    // wait for one.
    stopper.join();
    feed.Stop();
    return served ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // The loop only collects the options; which of them go together is checked after it, so their
    // order on the command line does not matter.
    bool watch = false;
    bool json = false;
    bool serve = false;
    std::string historyPath;  // --serve: the run history (default: the program folder's)
    ServeAddress address;
    std::vector<std::string> allowedHosts;
    MqttSettings mqtt;
    bool mqttOption = false;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string refusal;
        // Negative is a refusal with its reason, positive an MQTT option that was taken, and 0
        // leaves the argument to the comparisons below. mqttOption also notes options such as
        // --line, so that one given without --mqtt is refused later and not silently ignored.
        const int taken = TakeMqttOption(arguments, i, mqtt, refusal);
        if (taken < 0) {
            std::fprintf(stderr, "kestrune-monitor: %s\n", refusal.c_str());
            return 2;
        }
        if (taken > 0) {
            mqttOption = true;
            continue;
        }
        const std::string& arg = arguments[i];
        if (arg == "--watch") {
            watch = true;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--history") {
            // An empty name is refused because an empty historyPath means "not given" further on:
            // Serve would quietly take the default file. The bounds test has to come first, as the
            // second reads the next argument.
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                std::fprintf(stderr, "kestrune-monitor: --history needs the run history's file\n");
                return 2;
            }
            historyPath = arguments[++i];
        } else if (arg == "--serve") {
            std::string problem;
            if (i + 1 >= arguments.size()) {
                std::fprintf(stderr, "kestrune-monitor: --serve needs [ADDRESS:]PORT, e.g. --serve 8080\n");
                return 2;
            }
            if (!ParseServeAddress(arguments[++i], address, problem)) {
                std::fprintf(stderr, "kestrune-monitor: --serve %s\n", problem.c_str());
                return 2;
            }
            serve = true;
        } else if (arg == "--allow-host") {
            if (i + 1 >= arguments.size()) {
                std::fprintf(stderr, "kestrune-monitor: --allow-host needs a NAME, e.g. --allow-host line-pc\n");
                return 2;
            }
            const std::string& name = arguments[++i];
            const std::string problem = AllowedHostProblem(name);
            if (!problem.empty()) {
                std::fprintf(stderr, "kestrune-monitor: --allow-host \"%s\": %s\n", name.c_str(), problem.c_str());
                return 2;
            }
            allowedHosts.push_back(name);
        } else if (arg == "--help" || arg == "-h") {
            // Answers at once, so arguments after it are not looked at, while a bad one before it
            // has already ended with 2.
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

    if (!allowedHosts.empty() && !serve) {
        std::fprintf(stderr, "kestrune-monitor: --allow-host goes with --serve\n");
        return 2;
    }
    if (mqttOption) {
        // Reached with an empty url when only companions of --mqtt were given: there is no broker
        // to use them with.
        if (mqtt.url.empty()) {
            std::fprintf(
                stderr,
                "kestrune-monitor: --line, --host-id, --cafile, --credentials and --insecure go with --mqtt URL\n");
            return 2;
        }
        if (serve || watch || json) {
            std::fprintf(stderr, "kestrune-monitor: --mqtt goes alone (run a second monitor for --serve or --watch)\n");
            return 2;
        }
        return PublishToBroker(mqtt);
    }
    if (serve && (watch || json)) {
        std::fprintf(stderr, "kestrune-monitor: --serve goes alone (the page has the JSON at /stations.json)\n");
        return 2;
    }
    if (!historyPath.empty() && !serve) {
        std::fprintf(stderr, "kestrune-monitor: --history goes with --serve\n");
        return 2;
    }
    if (serve) return Serve(address, historyPath, allowedHosts);
    // Without lastProblem the reason is always printed, and a table that cannot be shown gives
    // exit status 1.
    if (!watch) return ShowOnce(json, false, TerminalWidth()) ? 0 : 1;

    // Installed for the watch alone; a single showing keeps the usual effect of Ctrl+C.
    OnConsoleStop(OnInterrupt);
    std::string lastProblem;
    // Asked once, since the output stays the same for the whole run. The width is asked at each
    // refresh, so a resized window is followed.
    const bool clearScreen = StandardOutputIsTerminal();
    while (!interrupted) {
        // A supervisor may start before the first station: keep looking.
        // Clear-screen codes are for a terminal; a pipe or a file gets the tables one after another.
        ShowOnce(json, !json && clearScreen, TerminalWidth(), &lastProblem);
        // Half a second between readings, in slices so that a stop ends the wait soon.
        for (int slice = 0; slice < 10 && !interrupted; ++slice)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // An interrupted watch ends with 0, even if no table ever appeared.
    return 0;
}
