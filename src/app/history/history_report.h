// The run history as an engineer reads it: a table, NDJSON with the field
// names of the run events, CSV (RFC 4180) for a spreadsheet, and one run in
// full with its targets.
#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/run_record.h"

// What a run's result is called: its outcome, or "not-ended" for one that
// never completed its record.
std::string RunOutcomeWord(const RunRecord& run);
// "02 SUB, Update of target, E8" of the run's first failure; empty without one.
std::string RunFailureText(const RunRecord& run);

nlohmann::ordered_json RunJson(const RunRecord& run);
// Newest first as given; a header line, then one line a run.
std::string RunTable(const std::vector<RunRecord>& runs);
std::string RunCsv(const std::vector<RunRecord>& runs);
// One field of CSV, quoted where it must be.
std::string CsvField(const std::string& text);
// history show: every field, then the target rows.
std::string RunDetailText(const RunRecord& run);
