/*
 * Converts typed times to UTC text and stored UTC text back to milliseconds or local time.
 * ParseHistoryTime first tries the text as a duration counted back from nowMillis, then as a date,
 * and writes either through IsoUtcTime. LocalTimeOf goes through MillisOfUtc to an overload that
 * takes seconds. The functions share no state.
 */
#include "app/history/history_times.h"

#include <cstdio>
#include <ctime>

#include "app/run_record.h"
#include "platform/file_system.h"

int64_t MillisOfUtc(const std::string& utc)
{
    std::tm parts{};
    int millis = 0;
    const int fields = std::sscanf(utc.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d", &parts.tm_year, &parts.tm_mon,
                                   &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &millis);
    // The milliseconds are optional and stay 0 when six fields are read; a bare date gives three
    // fields and so -1.
    if (fields < 6) return -1;
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return int64_t(MomentOfUtc(parts)) * 1000 + millis;
}

std::string LocalTimeOf(const std::string& utc)
{
    const int64_t millis = MillisOfUtc(utc);
    if (millis < 0) return utc;
    const std::time_t seconds = std::time_t(millis / 1000);
    const std::tm local = LocalTimeOf(seconds);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

int ParseHistoryTime(const std::string& text, int64_t nowMillis, std::string& utc)
{
    // A duration: digits and one unit.
    char unit = 0;
    long long count = 0;
    int used = 0;
    // %n does not count as a field. "2026-12-18" reads as 2026 and '-', stops after 5 of 10
    // characters, and so goes on to the date form below.
    if (std::sscanf(text.c_str(), "%lld%c%n", &count, &unit, &used) == 2 && used == int(text.size()) && count >= 0) {
        const int64_t unitMillis = unit == 's'   ? 1000
                                   : unit == 'm' ? 60000
                                   : unit == 'h' ? 3600000
                                   : unit == 'd' ? 86400000
                                   : unit == 'w' ? 604800000
                                                 : 0;
        if (unitMillis == 0) return 0;
        utc = IsoUtcTime(nowMillis - int64_t(count) * unitMillis);
        return 1;
    }
    std::tm parts{};
    char separator = 0;
    int consumed = 0;
    // Each %n reached overwrites consumed: 10 after a full date, 16 after the minutes, 19 after
    // the seconds. Only a Z may follow.
    int fields =
        std::sscanf(text.c_str(), "%4d-%2d-%2d%n%c%2d:%2d%n:%2d%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &consumed, &separator, &parts.tm_hour, &parts.tm_min, &consumed, &parts.tm_sec, &consumed);
    if (fields != 3 && fields < 6) return 0;
    if (fields >= 6 && separator != 'T' && separator != ' ') return 0;
    const std::string rest = text.substr(size_t(consumed));
    if (!rest.empty() && rest != "Z") return 0;
    if (parts.tm_mon < 1 || parts.tm_mon > 12 || parts.tm_mday < 1 || parts.tm_mday > 31 || parts.tm_hour > 23 ||
        parts.tm_min > 59 || parts.tm_sec > 60)
        return 0;
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    // -1 lets mktime decide whether daylight saving time applies on that date.
    parts.tm_isdst = -1;
    const std::time_t seconds = rest == "Z" ? MomentOfUtc(parts) : std::mktime(&parts);
    if (seconds == std::time_t(-1)) return 0;
    utc = IsoUtcTime(int64_t(seconds) * 1000);
    return 1;
}
