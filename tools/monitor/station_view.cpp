#include "station_view.h"

#include <algorithm>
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

// The columns before the error line, at most this wide (the status and
// caption fields hold more than a line can spare). Each column is only as
// wide as its widest text in this table, so the error line gets the rest.
constexpr size_t NumberWidth = 2, StatusWidth = 12, CaptionWidth = 14, ProgressWidth = 4, StateWidth = 9,
                 PidWidth = 7, TimeWidth = 7;

// The error line needs at least this much to say anything.
constexpr size_t LeastErrorWidth = 8;

struct Row {
    std::string status, caption, progress, state, pid, time, error;
};

// How many columns the text takes on the screen, escapes included.
size_t ShownWidth(const std::string& bytes)
{
    size_t width = 0;
    for (const std::string& piece : PrintablePieces(bytes)) width += piece.size();
    return width;
}

}  // namespace

std::string StateColumn(const StationView& station)
{
    if (station.life == StationLife::Idle) return "-";
    if (station.life == StationLife::Ended) return "ended(" + std::to_string(station.liveness.resultCode) + ")";
    return StationLifeName(station.life);
}

std::string StationTableText(const StationTableView& view, size_t width)
{
    std::vector<Row> rows;
    std::vector<int> lost;
    for (const StationView& station : view.stations) {
        const StationRecord& r = station.record;
        const bool known = KnownRun(station.life);
        // The bar means something while a run is on, where a lost one stopped,
        // or in a record that a station without liveness records keeps.
        const bool onTheWay = station.life == StationLife::Running || station.life == StationLife::Lost ||
                              (station.life == StationLife::Idle && ProgressOf(r) != 0);
        if (station.life == StationLife::Lost) lost.push_back(station.station);
        Row row;
        row.status = FieldText(r.statusText, StatusTextSize);
        row.caption = FieldText(r.captionText, CaptionTextSize);
        row.progress = onTheWay ? std::to_string(ProgressOf(r)) + "%" : "-";
        row.state = StateColumn(station);
        row.pid = known ? std::to_string(station.liveness.pid) : "-";
        row.time = known ? Duration(ElapsedMs(station, view.readAtMs)) : "-";
        // A corrupt station's record is not shown: why it is corrupt is.
        row.error = station.problem.empty() ? FieldText(r.errorText, ErrorTextSize) : station.problem;
        rows.push_back(std::move(row));
    }
    const auto widest = [&rows](std::string Row::*column, const char* header, size_t most) {
        size_t w = std::strlen(header);
        for (const Row& row : rows) w = std::max(w, ShownWidth(row.*column));
        return std::min(w, most);
    };
    const size_t status = widest(&Row::status, "Status", StatusWidth);
    const size_t caption = widest(&Row::caption, "Caption", CaptionWidth);
    const size_t state = widest(&Row::state, "State", StateWidth);
    const size_t pid = widest(&Row::pid, "PID", PidWidth);
    const size_t time = widest(&Row::time, "Time", TimeWidth);
    // Each column and the space after it, the number's two.
    const size_t fixed = NumberWidth + 2 + status + 1 + caption + 1 + ProgressWidth + 1 + state + 1 + pid + 1 + time + 1;
    // One column less than the terminal has, and never less than a little error.
    const size_t errorWidth = width > fixed + LeastErrorWidth + 1 ? width - 1 - fixed : LeastErrorWidth;

    std::string out = Fitted("Station table " + view.tableName, width - 1);
    out.erase(out.find_last_not_of(' ') + 1);
    out += "\n";
    const auto line = [&](const std::string& number, const Row& row) {
        std::string text = number + "  " + Fitted(row.status, status) + ' ' + Fitted(row.caption, caption) + ' ';
        text += std::string(ProgressWidth > row.progress.size() ? ProgressWidth - row.progress.size() : 0, ' ') +
                row.progress + ' ';
        text += Fitted(row.state, state) + ' ';
        text += std::string(pid > row.pid.size() ? pid - row.pid.size() : 0, ' ') + row.pid + ' ';
        text += std::string(time > row.time.size() ? time - row.time.size() : 0, ' ') + row.time + ' ';
        text += Fitted(row.error, errorWidth);
        text.erase(text.find_last_not_of(' ') + 1);
        return text + '\n';
    };
    out += line("No", Row{"Status", "Caption", "Prog", "State", "PID", "Time", "Error"});
    for (size_t i = 0; i < rows.size(); ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%02d", view.stations[i].station);
        out += line(number, rows[i]);
    }
    if (!view.hasTable) out += Fitted(MissingTableProblem(view), width - 1) + "\n";
    if (!view.statusRefusal.empty()) out += Fitted(LivenessProblem(view), width - 1) + "\n";
    if (!lost.empty()) out += LostStationsNote(lost) + "\n";
    return out;
}

std::string TableProblem(const StationTableView& view, int error)
{
    std::string problem = "station table " + view.tableName;
    if (!view.tableRefusal.empty()) return "station table refused: " + view.tableRefusal;
    if (error == ENOENT) return problem + " does not exist yet (the first station that runs, kestrune /NN, creates it)";
    if (error == ENODATA) return problem + " was cut short while it was read (by a process other than the stations)";
    return problem + " cannot be read: " + std::strerror(error);
}
