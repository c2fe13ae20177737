// How kestrune-monitor shows the station table as text for people (the JSON
// for other programs is package/station_json.h).
#pragma once
#include <string>

#include "package/station_reader.h"

// One line per station: number, status, caption, progress, state, pid, start, heartbeat age, error line.
std::string StationTableText(const StationTableView& view);
// "ended(1)" for an ended run, else the life's name; "-" for an idle station.
std::string StateColumn(const StationView& station);
// Why the table cannot be shown, from the errno of ReadStationTable.
std::string TableProblem(const std::string& tableName, int error);
