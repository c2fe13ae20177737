#include "station_view.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "package/station_json.h"
#include "station_advice.h"

namespace {

// Printable ASCII as it is (a backslash doubled), any other byte as \xNN, so
// the terminal shows what is stored: one piece per stored byte.
std::vector<std::string> PrintablePieces(const std::string& bytes)
{
    std::vector<std::string> pieces;
    for (unsigned char c : bytes) {
        if (c == '\\') {
            pieces.push_back("\\\\");
        } else if (c >= 0x20 && c < 0x7F) {
            pieces.push_back(std::string(1, char(c)));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            pieces.push_back(escaped);
        }
    }
    return pieces;
}

// The text in exactly width columns: padded, or cut with "..." (never inside an escape).
std::string Fitted(const std::string& bytes, size_t width)
{
    const std::vector<std::string> pieces = PrintablePieces(bytes);
    size_t total = 0;
    for (const std::string& piece : pieces) total += piece.size();
    std::string out;
    if (total <= width) {
        for (const std::string& piece : pieces) out += piece;
    } else {
        const std::string ellipsis = width >= 3 ? "..." : "";
        for (const std::string& piece : pieces) {
            if (out.size() + piece.size() + ellipsis.size() > width) break;
            out += piece;
        }
        out += ellipsis;
    }
    return out + std::string(width - out.size(), ' ');
}

// "0:42", "12:05", "1:02:33".
std::string Duration(int64_t ms)
{
    const int64_t total = ms / 1000;
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02d:%02d", (long long)(total / 3600), int(total / 60 % 60), int(total % 60));
    else
        std::snprintf(text, sizeof text, "%d:%02d", int(total / 60), int(total % 60));
    return text;
}

// The columns before the error line, and their widths.
constexpr size_t NumberWidth = 2, StatusWidth = 12, CaptionWidth = 14, ProgressWidth = 4, StateWidth = 9,
                 PidWidth = 7, TimeWidth = 7;
// Each column and the space after it, the number's two.
constexpr size_t FixedWidth = NumberWidth + 2 + StatusWidth + 1 + CaptionWidth + 1 + ProgressWidth + 1 + StateWidth +
                              1 + PidWidth + 1 + TimeWidth + 1;

}  // namespace

std::string StateColumn(const StationView& station)
{
    if (station.life == StationLife::Idle) return "-";
    if (station.life == StationLife::Ended) return "ended(" + std::to_string(station.liveness.resultCode) + ")";
    return StationLifeName(station.life);
}

std::string StationTableText(const StationTableView& view, size_t width)
{
    // One column less than the terminal has, and never less than the fixed columns and a little error.
    const size_t errorWidth = width > FixedWidth + 9 ? width - 1 - FixedWidth : 8;
    std::string out = Fitted("Station table " + view.tableName, width - 1);
    out.erase(out.find_last_not_of(' ') + 1);
    out += "\n";
    char line[256];
    std::snprintf(line, sizeof line, "%-*s  %-*s %-*s %*s %-*s %*s %-*s %s\n", int(NumberWidth), "No",
                  int(StatusWidth), "Status", int(CaptionWidth), "Caption", int(ProgressWidth), "Prog",
                  int(StateWidth), "State", int(PidWidth), "PID", int(TimeWidth), "Time", "Error");
    out += line;
    std::vector<int> lost;
    for (int i = 0; i < StationCount; ++i) {
        const StationView& station = view.stations[i];
        const StationRecord& r = station.record;
        const bool known = KnownRun(station.life);
        // The bar means something while a run is on, where a lost one stopped,
        // or in a record that a station without liveness records keeps.
        const bool onTheWay = station.life == StationLife::Running || station.life == StationLife::Lost ||
                              (station.life == StationLife::Idle && ProgressOf(r) != 0);
        if (station.life == StationLife::Lost) lost.push_back(station.station);
        std::snprintf(line, sizeof line, "%02d  ", station.station);
        out += line;
        out += Fitted(FieldText(r.statusText, StatusTextSize), StatusWidth) + ' ';
        out += Fitted(FieldText(r.captionText, CaptionTextSize), CaptionWidth) + ' ';
        std::snprintf(line, sizeof line, "%*s %-*s %*s %*s ", int(ProgressWidth),
                      onTheWay ? (std::to_string(ProgressOf(r)) + "%").c_str() : "-", int(StateWidth),
                      StateColumn(station).c_str(), int(PidWidth),
                      known ? std::to_string(station.liveness.pid).c_str() : "-", int(TimeWidth),
                      known ? Duration(ElapsedMs(station, view.readAtMs)).c_str() : "-");
        out += line;
        out += Fitted(FieldText(r.errorText, ErrorTextSize), errorWidth);
        out.erase(out.find_last_not_of(' ') + 1);
        out += '\n';
    }
    if (!lost.empty()) out += LostStationsNote(lost) + "\n";
    return out;
}

std::string TableProblem(const std::string& tableName, int error)
{
    std::string problem = "station table " + tableName;
    if (error == ENOENT) return problem + " does not exist yet (the first station that runs, kestrune /NN, creates it)";
    if (error == ENODATA) return problem + " was cut short while it was read (by a process other than the stations)";
    if (error == EINVAL) return problem + " is not a shared-memory object";
    if (error == ERANGE)
        return problem + " is smaller than the table's " + std::to_string(StationTableSize) +
               " bytes (another program's mapping of that name): end the program that holds it";
    return problem + " cannot be read: " + std::strerror(error);
}
