/*
 * Turns a snapshot of the station table into one payload per station and keeps the payload last
 * handed over, which the next call compares against.
 */
#include "station_publisher.h"

#include "package/station_json.h"

std::string StationStatePayload(const StationView& station, int64_t readAtMs)
{
    nlohmann::ordered_json state = StationJson(station, readAtMs);
    state.erase("heartbeatAt");
    state.erase("heartbeatAgeMs");
    state.erase("elapsedMs");
    state["eventsDropped"] = !KnownRun(station.life) ? 0u : station.liveness.eventsDropped;
    return state.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void CStationPublisher::Publish(const StationTableView& view)
{
    for (const StationView& station : view.stations) {
        // Station 1 uses slot 0 of last_, so this check must come before the subtraction below.
        if (station.station < 1 || station.station > int(StationCount)) continue;
        std::string payload = StationStatePayload(station, view.readAtMs);
        std::string& last = last_[size_t(station.station - 1)];
        if (payload == last) continue;
        publisher_.PublishState(StationTopic(topicBase_, station.station), payload);
        // Moved only after PublishState, which still needs the text.
        last = std::move(payload);
    }
}
