// What a supervisor should do about a lost station (its process gone
// without a result), said the same in the text table, --json, the page and
// --help.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "package/station_reader.h"

// The whole advice, the same for every lost station.
std::string LostStationAdvice();
// One line of at most 79 columns below the text table, for these stations.
std::string LostStationsNote(const std::vector<int>& stations);
// The table's document (package/station_json.h) with "advice" added to each
// lost station: what --json prints and the page reads.
nlohmann::ordered_json AdvisedTableDocument(const StationTableView& view);
