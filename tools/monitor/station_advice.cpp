/*
 * Turns lost stations into advice in two forms: a short note that StationTableText puts below the
 * text table, and a full text added to the JSON document that CStationFeed serves. Nothing here
 * keeps state.
 */
#include "station_advice.h"

#include <cstdio>

#include "package/station_json.h"

namespace {

// Station 7 gives "07", the two digits the table's No column shows.
std::string Two(int station)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", station);
    return text;
}

}  // namespace

std::string LostStationAdvice()
{
    return "Its process ended without a result (killed, crashed, or the PC went down). Starting the station "
           "again (kestrune /NN) is safe: the new run updates the unit from the start. Automatic mode keeps no "
           "parameter block; should the new run stop at once with exit 10, an update run of this installation has "
           "kept one in the work folder (Work/parameter.pending): a unit's settings are in that file and not in the "
           "unit. Put them back with kestrune-cli restore-parameters over that unit's link (it names the unit), or "
           "move the block aside with kestrune-cli discard-parameters; then start the station again.";
}

std::string LostStationsNote(const std::vector<int>& stations)
{
    // Needs no length check: with a two-digit number this sentence takes 78 columns. An empty list
    // would give a note without numbers, so StationTableText asks only when a station is lost.
    if (stations.size() == 1)
        return "Station " + Two(stations[0]) + " was lost. It is safe to start it again; if it exits 10, see --help.";
    const std::string says = " were lost. Start them again safely; if one exits 10, see --help.";
    std::string named;
    for (size_t i = 0; i < stations.size(); ++i)
        named += (i == 0 ? "" : i + 1 == stations.size() ? " and " : ", ") + Two(stations[i]);
    std::string note = "Stations " + named + says;
    // The count keeps the line short however many are lost: "20 stations" and the 65 characters of
    // says make 76.
    if (note.size() > 79) note = std::to_string(stations.size()) + " stations" + says;
    return note;
}

nlohmann::ordered_json AdvisedTableDocument(const StationTableView& view)
{
    nlohmann::ordered_json document = StationTableDocument(view);
    // Relies on the document listing stations in the view's order, as one index serves both. Other
    // stations get no "advice" key at all.
    for (int i = 0; i < StationCount; ++i)
        if (view.stations[i].life == StationLife::Lost)
            document["stations"][i]["advice"] = LostStationAdvice();
    return document;
}
