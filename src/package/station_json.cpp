/*
 * Turns a table snapshot already held in memory into one line of JSON. StationTableJson serialises
 * what StationTableDocument builds, which calls StationJson for each station with the view's one
 * readAtMs, so running stations are all measured to the same instant. The station's life decides
 * which run values appear; those that do not apply stay as null keys, while an empty problem is
 * left out altogether.
 */
#include "package/station_json.h"

#include <cstdio>
#include <ctime>

#include "platform/shift_jis_text.h"
#include "platform/file_system.h"

using nlohmann::ordered_json;

namespace {

// Zero or less counts as no time and gives null, so an unset field does not show as 1970-01-01.
ordered_json TimeOrNull(int64_t ms) { return ms > 0 ? ordered_json(IsoTime(ms)) : ordered_json(); }

ordered_json Text(const char* field, int size) { return ShiftJisToUtf8(FieldText(field, size)); }

}  // namespace

// A run started at 10000 with its last heartbeat at 14000, read at 30000, gives 4000 when lost and
// 20000 when running. An end at or before the start, as after a clock change, gives 0, not a
// negative duration.
int64_t ElapsedMs(const StationView& station, int64_t readAtMs)
{
    const StationLivenessRecord& live = station.liveness;
    int64_t end = readAtMs;
    if (station.life == StationLife::Ended) end = live.endMs;
    if (station.life == StationLife::Lost) end = live.heartbeatMs;
    return end > live.startMs ? end - live.startMs : 0;
}

std::string LivenessProblem(const StationTableView& view)
{
    return "liveness records refused: " + view.statusRefusal + " (until then no station shows whether it runs)";
}

std::string MissingTableProblem(const StationTableView& view)
{
    return "station table " + view.tableName +
           " does not exist, though stations have run: their records are not shown (a station that could not "
           "create it says why on its console and in its log)";
}

std::string IsoTime(int64_t ms)
{
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    const std::tm utc = UtcTimeOf(seconds);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0. For ms 1234 the seconds are 1 and the remainder
    // 234, giving 1970-01-01T00:00:01.234Z.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(ms % 1000));
    return text;
}

ordered_json StationJson(const StationView& station, int64_t readAtMs)
{
    const StationRecord& r = station.record;
    const StationLivenessRecord& live = station.liveness;
    const bool known = KnownRun(station.life);
    const bool ended = station.life == StationLife::Ended;
    ordered_json out;
    out["station"] = station.station;
    out["status"] = Text(r.statusText, StatusTextSize);
    out["caption"] = Text(r.captionText, CaptionTextSize);
    out["progress"] = ProgressOf(r);
    out["error"] = Text(r.errorText, ErrorTextSize);
    out["state"] = StationLifeName(station.life);
    out["pid"] = known ? ordered_json(live.pid) : ordered_json();
    out["startedAt"] = known ? TimeOrNull(live.startMs) : ordered_json();
    out["heartbeatAt"] = known ? TimeOrNull(live.heartbeatMs) : ordered_json();
    // An ended run no longer beats, so an age would only grow without meaning anything.
    out["heartbeatAgeMs"] = known && !ended ? ordered_json(station.heartbeatAgeMs) : ordered_json();
    out["endedAt"] = ended ? TimeOrNull(live.endMs) : ordered_json();
    out["elapsedMs"] = known ? ordered_json(ElapsedMs(station, readAtMs)) : ordered_json();
    out["result"] = ended ? ordered_json(live.resultCode) : ordered_json();
    if (!station.problem.empty()) out["problem"] = station.problem;
    return out;
}

ordered_json StationTableDocument(const StationTableView& view)
{
    ordered_json out;
    out["table"] = view.tableName;
    out["statusObject"] = view.statusName;
    out["readAt"] = TimeOrNull(view.readAtMs);
    out["tableProblem"] = view.hasTable ? ordered_json() : ordered_json(MissingTableProblem(view));
    out["statusProblem"] = view.statusRefusal.empty() ? ordered_json() : ordered_json(LivenessProblem(view));
    ordered_json stations = ordered_json::array();
    for (const StationView& station : view.stations) stations.push_back(StationJson(station, view.readAtMs));
    out["stations"] = std::move(stations);
    return out;
}

std::string StationTableJson(const StationTableView& view)
{
    // Indent -1 keeps the document on one line. The default error handler throws on invalid UTF-8,
    // and the table name can come unconverted from the environment; replace writes U+FFFD instead.
    return StationTableDocument(view).dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}
