/*
 * Carries one history command from its arguments to an exit status. ParseRequest first turns the
 * words into a HistoryRequest, so a bad filter is refused before the database is looked for.
 * RunHistoryCommand then checks that the build has a history, that the file exists and that it
 * opens; after that it finds the single run for show, or queries the filtered runs and lists or
 * sums them. Results go to out and remarks to err, which keeps JSON and CSV output readable by
 * another program.
 */
#include "history_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include "app/history/history_database.h"
#include "app/history/history_report.h"
#include "app/history/history_spool.h"
#include "app/history/history_summary.h"
#include "app/history/history_text.h"
#include "app/history/history_times.h"
#include "app/history/history_writer.h"
#include "app/run_event_json.h"
#include "cli_options.h"
#include "platform/console_stop.h"
#include "platform/process_identity.h"

namespace {

// What went wrong, named with texts that may have come from outside.
void SayError(std::FILE* err, const std::string& text) { std::fprintf(err, "kestrune-cli: %s\n", TerminalText(text).c_str()); }

// An empty verb means the plain list. group can change for summary alone, as --by is refused
// elsewhere, and a filter field that no option sets keeps its default.
struct HistoryRequest {
    std::string verb;  // "", "show", "summary"
    std::string run;   // show's run
    HistoryFilter filter;
    SummaryGroup group = SummaryGroup::All;
};

// 1 with the request filled, 0 with error set.
int ParseRequest(const std::vector<std::string>& arguments, HistoryRequest& request, std::string& error)
{
    size_t i = 0;
    // The verb counts only as the first word: in "--limit 5 show" the last word is refused as an
    // argument.
    if (i < arguments.size() && (arguments[i] == "show" || arguments[i] == "summary")) request.verb = arguments[i++];
    if (request.verb == "show") {
        if (i >= arguments.size()) {
            error = "history show needs a run: its number, or the start of its uid";
            return 0;
        }
        request.run = arguments[i++];
    }
    // Read once, so that durations given to --since and --until count back from the same moment.
    const int64_t now = WallClockMillis();
    for (; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        const size_t equals = arg.find('=');
        // Without an equals sign, find gives npos and substr then takes the whole word as the
        // name.
        const std::string name = arg.substr(0, equals);
        const bool known = name == "--since" || name == "--until" || name == "--station" || name == "--result" ||
                           name == "--package" || name == "--limit" || (name == "--by" && request.verb == "summary");
        // show takes nothing after its run, so even a known filter is refused there.
        if (!known || request.verb == "show") {
            error = (arg.rfind("--", 0) == 0 ? "history" + (request.verb.empty() ? "" : " " + request.verb) +
                                                   " takes no option " + name
                                             : "history takes no argument " + arg);
            return 0;
        }
        // Both --limit=5 and --limit 5 work; in the second form ++i uses up the next word,
        // whatever it looks like, so the loop does not read it as an option. "--limit=" and a
        // closing "--limit" leave the value empty and are refused.
        std::string value;
        if (equals != std::string::npos)
            value = arg.substr(equals + 1);
        else if (i + 1 < arguments.size())
            value = arguments[++i];
        if (value.empty()) {
            error = "option " + name + " needs a value";
            return 0;
        }
        if (name == "--since" || name == "--until") {
            std::string& utc = name == "--since" ? request.filter.since : request.filter.until;
            if (!ParseHistoryTime(value, now, utc)) {
                error = name + " takes a date (2026-12-18, 2026-12-18T06:00, a Z for UTC) or a duration back "
                               "from now (90s, 30m, 8h, 2d, 1w), not " + value;
                return 0;
            }
        } else if (name == "--station") {
            // Checking for exactly two digits first keeps stoi from throwing. "07" is accepted;
            // "7" becomes 0 and is refused by the range check, as are "00" and "21".
            const bool twoDigits = value.size() == 2 && value.find_first_not_of("0123456789") == std::string::npos;
            const int number = twoDigits ? std::stoi(value) : 0;
            if (value != "-" && (number < 1 || number > 20)) {
                error = "--station takes 01 to 20, or - for the runs at a desk, not " + value;
                return 0;
            }
            request.filter.station = value;
        } else if (name == "--result") {
            if (!IsRunOutcome(value)) {
                error = "--result takes an outcome (" + RunOutcomeList() + "), not " + value;
                return 0;
            }
            request.filter.outcome = value;
        } else if (name == "--package") {
            request.filter.package = value;
        } else if (name == "--limit") {
            // Nine digits at most fit an int, so stoi cannot overflow. Anything else, such as
            // "12x", becomes 0 and is refused together with a real 0.
            const bool digits = value.size() <= 9 && value.find_first_not_of("0123456789") == std::string::npos;
            request.filter.limit = digits ? std::stoi(value) : 0;
            if (request.filter.limit <= 0) {
                error = "--limit takes a number of runs, 1 or more, not " + value;
                return 0;
            }
        } else if (!ParseSummaryGroup(value, request.group)) {
            // Only --by gets this far, since the other known names have their own branches above.
            error = "--by takes hour, day, station or error, not " + value;
            return 0;
        }
    }
    return 1;
}

}  // namespace

int RunHistoryCommand(const std::vector<std::string>& arguments, const std::string& database, HistoryFormat format,
                      std::FILE* out, std::FILE* err)
{
    HistoryRequest request;
    std::string error;
    if (!ParseRequest(arguments, request, error)) {
        SayError(err, error);
        std::fputs("Try kestrune-cli --help.\n", err);
        return ExitUsage;
    }
    if (!HistoryInBuild()) {
        std::fprintf(err, "kestrune-cli: %s\n", HistoryUnavailableText);
        return ExitUsage;
    }
    const std::string path = database.empty() ? DefaultHistoryPath() : database;
    // CSV is data, written as it is stored; but none of it may work a terminal it is shown on.
    const bool csvOnTerminal = format == HistoryFormat::Csv && isatty(fileno(out)) == 1;
    const auto csv = [&](const std::string& text) { return csvOnTerminal ? TerminalLines(text) : text; };
    // A terminal's own width; 80 for a pipe or a file.
    const size_t width = out == stdout && StandardOutputColumns() ? StandardOutputColumns() : 80;
    struct stat info{};
    if (stat(path.c_str(), &info) != 0) {
        // No run has been recorded here yet: an empty history, not an error.
        SayError(err, "no run history at " + path + " yet");
        // show named one particular run, so here a missing history is a failure; the list and the
        // summary end with 0.
        if (request.verb == "show") return ExitUsage;
        // Only the plain table prints something for a missing history. JSON, CSV and summary leave
        // out empty.
        if (format == HistoryFormat::Table && request.verb.empty()) std::fputs(RunTable({}, width).c_str(), out);
        return 0;
    }
    HistoryWrite status = HistoryWrite::Written;
    auto history = OpenHistoryDatabase(path, false, status, error);
    if (!history) {
        SayError(err, "cannot read the run history " + path + ": " + error);
        return ExitUsage;
    }
    // An error text can come with an opened history. It is then a remark, and the command goes on.
    if (!error.empty()) SayError(err, "the run history " + path + ": " + error + "; read as far as this program knows it");
    if (const size_t waiting = SpooledRunCount(path))
        SayError(err, std::to_string(waiting) + (waiting == 1 ? " run waits" : " runs wait") + " in " +
                          HistorySpoolFolder(path) + " to go into the history (the next run that writes it takes " +
                          (waiting == 1 ? "it" : "them") + " in)");
    // After a failed Find an empty error is taken to mean that there is no such run, so a remark
    // left from opening must be gone by then.
    error.clear();

    if (request.verb == "show") {
        RunRecord run;
        if (!history->Find(request.run, run, error)) {
            SayError(err, error.empty() ? "no run " + request.run + " in " + path : error);
            return ExitUsage;
        }
        // The strings behind these c_str() pointers are temporaries that live until the whole
        // fputs call ends. Moving the choice into a pointer variable first would leave it
        // dangling.
        std::fputs(format == HistoryFormat::Json  ? JsonLine(RunJson(run)).c_str()
                   : format == HistoryFormat::Csv ? csv(RunDetailCsv(run)).c_str()
                                                  : RunDetailText(run, width).c_str(),
                   out);
        return 0;
    }
    std::vector<RunRecord> runs;
    if (!history->Query(request.filter, runs, error)) {
        SayError(err, "cannot read the run history " + path + ": " + error);
        return ExitUsage;
    }
    if (request.verb == "summary") {
        const HistorySummary summary = SummarizeRuns(runs, request.group);
        std::fputs(format == HistoryFormat::Json  ? SummaryJsonLines(summary).c_str()
                   : format == HistoryFormat::Csv ? csv(SummaryCsv(summary)).c_str()
                                                  : SummaryText(summary, width).c_str(),
                   out);
        return 0;
    }
    // JSON is one line for each run, so no matching run prints nothing; the CSV and table writers
    // are called even with an empty list.
    if (format == HistoryFormat::Json)
        for (const RunRecord& run : runs) std::fputs(JsonLine(RunJson(run)).c_str(), out);
    else
        std::fputs((format == HistoryFormat::Csv ? csv(RunCsv(runs)) : RunTable(runs, width)).c_str(), out);
    return 0;
}
