// The times of the history's filters: what an engineer types, as the UTC
// ISO 8601 text the database compares.
#pragma once
#include <cstdint>
#include <string>

// "2026-12-18" (local midnight), "2026-12-18T06:00", "2026-12-18 06:00:30",
// a trailing "Z" for UTC; or a duration back from now: "90s", "30m", "8h",
// "2d", "1w". 1 with utc set, 0 when the text is neither.
int ParseHistoryTime(const std::string& text, int64_t nowMillis, std::string& utc);

// "2026-12-18 23:45:00" in local time of a stored UTC time; the text itself
// when it does not parse.
std::string LocalTimeOf(const std::string& utc);
// Milliseconds since 1970 of a stored UTC time; -1 when it does not parse.
int64_t MillisOfUtc(const std::string& utc);
