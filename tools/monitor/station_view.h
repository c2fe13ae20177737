// How kestrune-monitor shows the station table: a text table for people and
// JSON for other programs.
#pragma once
#include <string>

#include "package/station_table.h"

// Texts in the table are single-byte; JSON takes each byte as Latin-1, so a
// byte of 0x80 or more becomes \u00XX (as do control characters).
std::string JsonString(const std::string& bytes);
// {"table":NAME,"stations":[{"station":1,"status":...,"caption":...,"progress":N,"error":...},...]}
std::string StationTableJson(const std::string& tableName, const StationRecord* records);
// One line per station: number, status, caption, progress, error line.
std::string StationTableText(const std::string& tableName, const StationRecord* records);
