/*
 * Condenses run records into one row per group, with counts, yield and median duration, plus a
 * list of the most frequent failures. SummarizeRuns does the counting, and the three writers turn
 * its result into a terminal table, JSON lines or CSV without computing anything further. A
 * negative yield or median means there is no value, and each writer shows that in its own way: a
 * hyphen, null or an empty field.
 */
#include "app/history/history_summary.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include <nlohmann/json.hpp>

#include "app/history/history_report.h"
#include "app/history/history_text.h"
#include "app/history/history_times.h"
#include "app/run_event_json.h"

namespace {

// Other commands are left out of the summary altogether; a command that begins with a slash counts
// as an update.
bool IsUpdate(const RunRecord& run) { return run.command == "update" || (!run.command.empty() && run.command[0] == '/'); }

// Needs the end time as well as the outcome, so a record without an end is never counted as
// completed.
bool Completed(const RunRecord& run) { return !run.ended.empty() && run.outcome == "completed"; }

// The text returned is both the map key and the name shown, so runs with equal text fall into one
// row.
std::string GroupOf(const RunRecord& run, SummaryGroup group)
{
    switch (group) {
    case SummaryGroup::All: return "all";
    // The first 13 characters reach through the hour and the first 10 through the date, in local
    // time. A shorter text is taken whole, as substr from 0 does not throw.
    case SummaryGroup::Hour: return LocalTimeOf(run.started).substr(0, 13) + ":00";
    case SummaryGroup::Day: return LocalTimeOf(run.started).substr(0, 10);
    case SummaryGroup::Station: return run.station.empty() ? "interactive" : run.station;
    case SummaryGroup::Error: {
        // A failure text decides first, even for a run that completed. Without one, a completed
        // run goes under "-" and any other under its outcome word.
        const std::string failure = RunFailureText(run);
        return failure.empty() ? (Completed(run) ? "-" : RunOutcomeWord(run)) : failure;
    }
    }
    return "all";
}

// Takes a copy because it sorts. For 2, 4, 9 the middle index is 1 and the result 4; for 2, 4, 6,
// 9 it is the mean of 4 and 6, which is 5. No values give -1, the mark for none.
double Median(std::vector<double> values)
{
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The format must take exactly one double.
std::string Fixed(double value, const char* format)
{
    if (value < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

// Returns 0 and leaves group unchanged for an unknown word. "all" is not accepted here.
int ParseSummaryGroup(const std::string& text, SummaryGroup& group)
{
    if (text == "hour") group = SummaryGroup::Hour;
    else if (text == "day") group = SummaryGroup::Day;
    else if (text == "station") group = SummaryGroup::Station;
    else if (text == "error") group = SummaryGroup::Error;
    else return 0;
    return 1;
}

HistorySummary SummarizeRuns(const std::vector<RunRecord>& runs, SummaryGroup group)
{
    // A map keeps the groups in name order, which is the order of the rows unless they are sorted
    // by count below.
    std::map<std::string, std::pair<SummaryRow, std::vector<double>>> groups;
    std::map<std::string, int> failures;
    for (const RunRecord& run : runs) {
        if (!IsUpdate(run)) continue;
        auto& [row, seconds] = groups[GroupOf(run, group)];
        ++row.runs;
        // A run that has not ended counts in runs and notEnded only: it has no duration for the
        // median and no part in the yield.
        if (run.ended.empty()) {
            ++row.notEnded;
            continue;
        }
        // Failed runs add their duration too, so the median covers every ended run.
        seconds.push_back(run.seconds);
        if (Completed(run)) {
            ++row.completed;
            continue;
        }
        ++row.failed;
        const std::string failure = RunFailureText(run);
        // Reached only by ended runs that did not complete, so a failure reported by a completed
        // run is not in the top failures. Without a failure text the outcome word stands in.
        ++failures[failure.empty() ? RunOutcomeWord(run) : failure];
    }
    HistorySummary summary;
    for (auto& [name, entry] : groups) {
        SummaryRow row = entry.first;
        row.group = name;
        const int ended = row.completed + row.failed;
        // Three completed, one failed and two not ended give 100.0 * 3 / 4 = 75. With no ended run
        // the division is skipped and the row keeps its initial yield.
        if (ended > 0) row.yield = 100.0 * row.completed / ended;
        row.medianSeconds = Median(entry.second);
        summary.rows.push_back(row);
    }
    // Only failure groups are ranked by number of runs; the stable sort leaves equal counts in
    // name order.
    if (group == SummaryGroup::Error)
        std::stable_sort(summary.rows.begin(), summary.rows.end(),
                         [](const SummaryRow& a, const SummaryRow& b) { return a.runs > b.runs; });
    for (const auto& [failure, count] : failures) summary.topFailures.push_back({failure, count});
    std::stable_sort(summary.topFailures.begin(), summary.topFailures.end(),
                     [](const FailureCount& a, const FailureCount& b) { return a.count > b.count; });
    // Cut only after sorting, so that the most frequent failures are the ones kept.
    if (summary.topFailures.size() > TopFailureCount) summary.topFailures.resize(TopFailureCount);
    return summary;
}

std::string SummaryText(const HistorySummary& summary, size_t width)
{
    if (summary.rows.empty()) return "No update runs.\n";
    std::vector<std::vector<std::string>> rows;
    for (const SummaryRow& row : summary.rows)
        rows.push_back({row.group, std::to_string(row.runs), std::to_string(row.completed), std::to_string(row.failed),
                        std::to_string(row.notEnded), Fixed(row.yield, "%.1f") + (row.yield < 0 ? "" : "%"),
                        Fixed(row.medianSeconds, "%.1f")});
    std::string text =
        TerminalTable({"GROUP", "RUNS", "COMPLETED", "FAILED", "NOT-ENDED", "YIELD", "MEDIAN-S"}, rows, width);
    if (summary.topFailures.empty()) return text;
    text += "\nTop failures:\n";
    // Wide enough for any 32-bit int: at most 11 characters, two spaces and the terminator.
    char count[16];
    for (const FailureCount& failure : summary.topFailures) {
        std::snprintf(count, sizeof count, "%6d  ", failure.count);
        text += count + TerminalText(failure.failure) + "\n";
    }
    return text;
}

std::string SummaryJsonLines(const HistorySummary& summary)
{
    std::string lines;
    for (const SummaryRow& row : summary.rows) {
        nlohmann::ordered_json object;
        object["group"] = row.group;
        object["runs"] = row.runs;
        object["completed"] = row.completed;
        object["failed"] = row.failed;
        object["not_ended"] = row.notEnded;
        // A default-constructed JSON value is null, so the key is present in every row even when
        // there is no yield.
        object["yield"] = row.yield < 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(row.yield);
        object["median_seconds"] =
            row.medianSeconds < 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(row.medianSeconds);
        lines += JsonLine(object);
    }
    // Failure lines follow the group lines in the same stream; a reader tells them apart by their
    // keys, "failure" against "group".
    for (const FailureCount& failure : summary.topFailures) {
        nlohmann::ordered_json object;
        object["failure"] = failure.failure;
        object["count"] = failure.count;
        lines += JsonLine(object);
    }
    return lines;
}

std::string SummaryCsv(const HistorySummary& summary)
{
    // One table: the groups' rows, then the top failures' in the last two columns.
    std::string csv = "group,runs,completed,failed,not_ended,yield,median_seconds,top_failure,count\r\n";
    // The trailing commas leave top_failure and count empty, so each row has the header's nine
    // columns. A missing value is an empty field here, not the hyphen Fixed would give.
    for (const SummaryRow& row : summary.rows)
        csv += CsvField(row.group) + "," + std::to_string(row.runs) + "," + std::to_string(row.completed) + "," +
               std::to_string(row.failed) + "," + std::to_string(row.notEnded) + "," +
               (row.yield < 0 ? "" : Fixed(row.yield, "%.1f")) + "," +
               (row.medianSeconds < 0 ? "" : Fixed(row.medianSeconds, "%.1f")) + ",,\r\n";
    // Seven commas skip the group columns, which puts the failure in the eighth column and its
    // count in the ninth.
    for (const FailureCount& failure : summary.topFailures)
        csv += ",,,,,,," + CsvField(failure.failure) + "," + std::to_string(failure.count) + "\r\n";
    return csv;
}
