// The station table as JSON, one shape for every reader that passes it on:
// kestrune-monitor --json, its page and /stations.json, and publishers.
// The record's texts are single bytes in the platform's code page
// (Shift_JIS); they are decoded into UTF-8 (platform/shift_jis_text.h).
#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "package/station_reader.h"

// {"station":N,"status":...,"caption":...,"progress":N,"error":...,
//  "state":"idle|running|ended|lost","pid":N,"startedAt":TIME,"heartbeatAt":TIME,
//  "heartbeatAgeMs":N,"endedAt":TIME,"elapsedMs":N,"result":N}, and for a
// corrupt station "problem":TEXT, why (its record then empty).
// TIME is ISO 8601 in UTC with milliseconds; what a station does not have is
// null. elapsedMs is how long the run has taken: to its end, to its last
// heartbeat when lost, to readAtMs while running.
nlohmann::ordered_json StationJson(const StationView& station, int64_t readAtMs);

// {"table":NAME,"statusObject":NAME,"readAt":TIME,"tableProblem":TEXT|null,
//  "statusProblem":TEXT|null,"stations":[twenty StationJson]}; tableProblem
// says that the table is missing while the runs are shown
// (MissingTableProblem), statusProblem why the liveness records were refused
// (LivenessProblem).
nlohmann::ordered_json StationTableDocument(const StationTableView& view);

// That the table is missing beside the liveness records, and what that means.
std::string MissingTableProblem(const StationTableView& view);

// "liveness records refused: " and the refusal, and what that means.
std::string LivenessProblem(const StationTableView& view);

// The document on one line, ended by a newline. Bytes the decoder could not
// read are U+FFFD already, so the text is always valid UTF-8.
std::string StationTableJson(const StationTableView& view);

// How long the station's run has taken: to its end, to its last heartbeat
// when lost, to readAtMs while running.
int64_t ElapsedMs(const StationView& station, int64_t readAtMs);

// ISO 8601 in UTC with milliseconds, "2026-12-18T18:19:03.120Z".
std::string IsoTime(int64_t ms);
