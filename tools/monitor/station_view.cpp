#include "station_view.h"

#include <cstdio>

std::string JsonString(const std::string& bytes)
{
    std::string out = "\"";
    for (unsigned char c : bytes) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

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

}  // namespace

std::string StationTableJson(const std::string& tableName, const StationRecord* records)
{
    std::string out = "{\"table\":" + JsonString(tableName) + ",\"stations\":[";
    for (int i = 0; i < StationCount; ++i) {
        const StationRecord& r = records[i];
        if (i) out += ',';
        out += "{\"station\":" + std::to_string(i + 1);
        out += ",\"status\":" + JsonString(FieldText(r.statusText, StatusTextSize));
        out += ",\"caption\":" + JsonString(FieldText(r.captionText, CaptionTextSize));
        out += ",\"progress\":" + std::to_string(ProgressOf(r));
        out += ",\"error\":" + JsonString(FieldText(r.errorText, ErrorTextSize));
        out += '}';
    }
    out += "]}\n";
    return out;
}

std::string StationTableText(const std::string& tableName, const StationRecord* records)
{
    std::string out = "Station table " + tableName + "\n";
    char line[160];
    std::snprintf(line, sizeof line, "%-3s %-15s %-31s %8s  %s\n", "No", "Status", "Caption", "Progress", "Error");
    out += line;
    for (int i = 0; i < StationCount; ++i) {
        const StationRecord& r = records[i];
        // Escaped bytes make a field wider than its column: pad, never cut.
        std::snprintf(line, sizeof line, "%02d  ", i + 1);
        out += line;
        out += PaddedTo(Printable(FieldText(r.statusText, StatusTextSize)), 15) + ' ';
        out += PaddedTo(Printable(FieldText(r.captionText, CaptionTextSize)), 31) + ' ';
        std::snprintf(line, sizeof line, "%7d%%  ", ProgressOf(r));
        out += line;
        out += Printable(FieldText(r.errorText, ErrorTextSize));
        out += '\n';
    }
    return out;
}
