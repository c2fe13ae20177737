#include "station_view.h"
#include "platform/file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Printable ASCII as it is (a backslash doubled), any other byte as \xNN, so the
// terminal shows what is stored.
std::string Printable(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

std::string PaddedTo(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Local time of day, as a supervisor beside the line reads it.
std::string LocalClock(int64_t ms)
{
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    const std::tm local = LocalTimeOf(seconds);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

}  // namespace

std::string StateColumn(const StationView& station)
{
    if (station.life == StationLife::Idle) return "-";
    if (station.life == StationLife::Ended) return "ended(" + std::to_string(station.liveness.resultCode) + ")";
    return StationLifeName(station.life);
}

std::string StationTableText(const StationTableView& view)
{
    std::string out = "Station table " + view.tableName + "\n";
    char line[200];
    std::snprintf(line, sizeof line, "%-3s %-15s %-31s %8s  %-9s %7s %-8s %5s  %s\n", "No", "Status", "Caption",
                  "Progress", "State", "PID", "Started", "Beat", "Error");
    out += line;
    for (int i = 0; i < StationCount; ++i) {
        const StationView& station = view.stations[i];
        const StationRecord& r = station.record;
        const bool known = KnownRun(station.life);
        // Escaped bytes make a field wider than its column: pad, never cut.
        std::snprintf(line, sizeof line, "%02d  ", station.station);
        out += line;
        out += PaddedTo(Printable(FieldText(r.statusText, StatusTextSize)), 15) + ' ';
        out += PaddedTo(Printable(FieldText(r.captionText, CaptionTextSize)), 31) + ' ';
        std::snprintf(line, sizeof line, "%7d%%  ", ProgressOf(r));
        out += line;
        // The heartbeat's age while the station should be beating.
        std::string beat = "-";
        if (station.life == StationLife::Running || station.life == StationLife::Lost) {
            char age[16];
            std::snprintf(age, sizeof age, "%.1fs", double(station.heartbeatAgeMs) / 1000.0);
            beat = age;
        }
        std::snprintf(line, sizeof line, "%-9s %7s %-8s %5s  ", StateColumn(station).c_str(),
                      known ? std::to_string(station.liveness.pid).c_str() : "-",
                      known ? LocalClock(station.liveness.startMs).c_str() : "-", beat.c_str());
        out += line;
        out += Printable(FieldText(r.errorText, ErrorTextSize));
        out += '\n';
    }
    return out;
}

std::string TableProblem(const std::string& tableName, int error)
{
    std::string problem = "station table " + tableName;
    if (error == ENOENT) return problem + " does not exist yet (the first station that runs, kestrune /NN, creates it)";
    if (error == ENODATA) return problem + " was cut short while it was read (by a process other than the stations)";
    if (error == EINVAL) return problem + " is not a shared-memory object";
    return problem + " cannot be read: " + std::strerror(error);
}
