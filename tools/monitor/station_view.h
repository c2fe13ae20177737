// How kestrune-monitor shows the station table: a text table for people and
// JSON for other programs.
#pragma once
#include <string>

#include "package/station_reader.h"

// Texts in the table are single-byte; JSON takes each byte as Latin-1, so a
// byte of 0x80 or more becomes \u00XX (as do control characters).
std::string JsonString(const std::string& bytes);
// {"table":NAME,"statusObject":NAME,"readAt":TIME,"stations":[{"station":1,"status":...,"caption":...,
//  "progress":N,"error":...,"state":"running|ended|lost|idle","pid":N,"startedAt":TIME,
//  "heartbeatAt":TIME,"heartbeatAgeMs":N,"endedAt":TIME,"result":N},...]}
// TIME is ISO 8601 in UTC with milliseconds; what a station does not have is null.
std::string StationTableJson(const StationTableView& view);
// One line per station: number, status, caption, progress, state, pid, start, heartbeat age, error line.
std::string StationTableText(const StationTableView& view);
// "ended(1)" for an ended run, else the life's name; "-" for an idle station.
std::string StateColumn(const StationView& station);
