// How kestrune-monitor shows the station table as text for people (the JSON
// for other programs is package/station_json.h).
#pragma once
#include <cstddef>
#include <string>

#include "package/station_reader.h"

// A terminal of 80 columns; the table takes one less, so that a full line
// never wraps.
constexpr size_t DefaultTextWidth = 80;

// One line per station within width columns: number, status, caption,
// progress (while a run is on), state, pid, how long the run has taken, and
// as much of the error line as fits (cut with "...": --json has it whole);
// for a corrupt station, why instead of its error line. Below, when the
// liveness records were refused, why; when a station is lost, what to do.
std::string StationTableText(const StationTableView& view, size_t width = DefaultTextWidth);
// "ended(1)" for an ended run, else the life's name; "-" for an idle station.
std::string StateColumn(const StationView& station);
// Why the table cannot be shown: the refusal ReadStationTable gave, or from its errno.
std::string TableProblem(const StationTableView& view, int error);
