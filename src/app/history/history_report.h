// The run history as an engineer reads it: a table, NDJSON with the field
// names of the run events, CSV (RFC 4180) for a spreadsheet, and one run in
// full with its targets.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/run_record.h"

// What a run's result is called: its outcome, or "not-ended" for one that
// never completed its record.
std::string RunOutcomeWord(const RunRecord& run);
// "02 SUB, Update of target, E8" of the run's first failure; empty without one.
std::string RunFailureText(const RunRecord& run);
// A run that completed although a failure was reported on its way (a closing
// step that failed after the targets were written): the table and show say
// so rather than showing a plain failed target.
bool CompletedWithReportedFailure(const RunRecord& run);

// The outcomes a run record may hold (as run_record.h lists them), for
// --result: true for one of them.
bool IsRunOutcome(const std::string& word);
// "completed, failed, ..." for a message.
std::string RunOutcomeList();

nlohmann::ordered_json RunJson(const RunRecord& run);
// Newest first as given; a header line, then a run a line, for a terminal of
// `width` columns (what does not fit goes on lines below each run).
std::string RunTable(const std::vector<RunRecord>& runs, size_t width = 80);
std::string RunCsv(const std::vector<RunRecord>& runs);
// history show as CSV: one row a target, each with every column of the run.
std::string RunDetailCsv(const RunRecord& run);
// One field of CSV, quoted where it must be; a text that a spreadsheet would
// take for a formula (= + - @, tab, CR first) gets a leading '.
std::string CsvField(const std::string& text);
// history show: every field, then the target rows.
std::string RunDetailText(const RunRecord& run, size_t width = 80);
