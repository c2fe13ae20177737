// history summary: how many updates were done, how many failed and why,
// over the runs a filter chose, overall or by hour, day, station or failure.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "app/run_record.h"

enum class SummaryGroup { All, Hour, Day, Station, Error };

struct SummaryRow {
    std::string group;  // "all", "2026-12-18 06:00", "2026-12-18", "03" / "interactive", a failure
    int runs = 0;
    int completed = 0;
    int failed = 0;     // ended, but not completed
    int notEnded = 0;   // never completed their record: running, or killed
    double yield = -1;  // completed of the ended runs, in percent; -1 with none ended
    double medianSeconds = -1;
};

struct FailureCount {
    std::string failure;  // as RunFailureText
    int count = 0;
};

struct HistorySummary {
    std::vector<SummaryRow> rows;
    std::vector<FailureCount> topFailures;  // the most frequent first, at most TopFailureCount
};

constexpr size_t TopFailureCount = 5;

// 1 with group set from "hour", "day", "station" or "error"; 0 otherwise.
int ParseSummaryGroup(const std::string& text, SummaryGroup& group);
// Only updates count (update and the stations' /NN): a check is not a unit done.
HistorySummary SummarizeRuns(const std::vector<RunRecord>& runs, SummaryGroup group);
std::string SummaryText(const HistorySummary& summary, size_t width = 80);
std::string SummaryJsonLines(const HistorySummary& summary);
std::string SummaryCsv(const HistorySummary& summary);
