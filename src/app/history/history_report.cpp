/*
 * Turns run records into the forms in which the history is read: JSON, CSV, a table with one row a
 * run, and a detailed text of one run. The functions keep no state and only read the record. All
 * the forms take the outcome from RunOutcomeWord, so that a run without an end reads the same
 * everywhere, and the two terminal forms share RunFailureText for what went wrong. The CSV forms
 * are driven by column tables, while the JSON and the detailed text name their fields one by one,
 * so a new field has to be added in each place.
 */
#include "app/history/history_report.h"

#include <cstdio>

#include "app/history/history_text.h"
#include "app/history/history_times.h"
#include "app/run_event_json.h"

namespace {

using Json = nlohmann::ordered_json;

std::string TwoDigits(int value)
{
    char text[8];
    // The mask bounds the value to 255, at most three digits, so it fits the buffer; 3 gives "03".
    std::snprintf(text, sizeof text, "%02d", value & 0xFF);
    return text;
}

std::string Seconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

// Negative means unknown and becomes an empty cell, while 0 is a known value and is written as
// "0".
std::string Number(int64_t value) { return value < 0 ? std::string() : std::to_string(value); }

std::string Joined(const std::vector<std::string>& lines, const char* separator)
{
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : separator) + line;
    return text;
}

// Leaves the key out when there is no value, so a reader of the JSON tests for the key and not for
// an empty string.
void SetText(Json& object, const char* name, const std::string& value)
{
    if (!value.empty()) object[name] = value;
}

Json TargetJson(uint8_t id, const std::string& name)
{
    Json target;
    target["id"] = TwoDigits(id);
    if (!name.empty()) target["name"] = name;
    return target;
}

// The CSV's columns: a header and the text of a run.
struct CsvColumn {
    const char* header;
    // A plain function pointer: the lambdas in the table convert to it only as long as they
    // capture nothing.
    std::string (*text)(const RunRecord&);
};

// The target rows' columns of one run's CSV, named as in its JSON.
struct TargetCsvColumn {
    const char* header;
    std::string (*text)(const TargetRunRecord&);
};

// Header and value stand in one entry, so they cannot get out of step, and the order here is the
// order of the columns in both CSV forms. The first column must never give an empty text, because
// CsvRunFields takes an empty line to mean that no cell has been written yet. Unknown numbers
// become empty cells; yes and no options are written as 1 and 0 here, but as true and false in the
// JSON.
const CsvColumn CsvColumns[] = {
    {"run", [](const RunRecord& r) { return std::to_string(r.id); }},
    {"uid", [](const RunRecord& r) { return r.uid; }},
    {"started", [](const RunRecord& r) { return r.started; }},
    {"ended", [](const RunRecord& r) { return r.ended; }},
    {"seconds", [](const RunRecord& r) { return r.ended.empty() ? std::string() : Seconds(r.seconds); }},
    {"host", [](const RunRecord& r) { return r.host; }},
    {"station", [](const RunRecord& r) { return r.station; }},
    {"program", [](const RunRecord& r) { return r.program; }},
    {"version", [](const RunRecord& r) { return r.programVersion; }},
    {"command", [](const RunRecord& r) { return r.command; }},
    {"link", [](const RunRecord& r) { return r.link; }},
    {"address", [](const RunRecord& r) { return r.address; }},
    {"frame_port", [](const RunRecord& r) { return r.framePort ? std::to_string(r.framePort) : std::string(); }},
    {"baud", [](const RunRecord& r) { return r.baud ? std::to_string(r.baud) : std::string(); }},
    {"check", [](const RunRecord& r) { return r.checkMode; }},
    {"skip_same", [](const RunRecord& r) { return Number(r.skipSame); }},
    {"backup", [](const RunRecord& r) { return Number(r.backup); }},
    {"selected_targets", [](const RunRecord& r) { return r.selectedTargets; }},
    {"package", [](const RunRecord& r) { return r.packageFile; }},
    {"package_size", [](const RunRecord& r) { return Number(r.packageSize); }},
    {"package_sha256", [](const RunRecord& r) { return r.packageSha256; }},
    {"package_model", [](const RunRecord& r) { return r.packageModel; }},
    {"package_release", [](const RunRecord& r) { return r.packageRelease; }},
    {"key_id", [](const RunRecord& r) { return r.signerKeyId; }},
    {"trusted_comment", [](const RunRecord& r) { return r.trustedComment; }},
    {"model", [](const RunRecord& r) { return r.modelCode; }},
    {"outcome", [](const RunRecord& r) { return RunOutcomeWord(r); }},
    {"result", [](const RunRecord& r) { return Number(r.resultCode); }},
    {"text", [](const RunRecord& r) { return r.resultText; }},
    {"target", [](const RunRecord& r) { return r.failedTarget ? TwoDigits(r.failedTarget) : std::string(); }},
    {"target_name", [](const RunRecord& r) { return r.failedTargetName; }},
    {"step", [](const RunRecord& r) { return r.step; }},
    {"code", [](const RunRecord& r) { return r.code; }},
    {"origin", [](const RunRecord& r) { return r.origin; }},
    {"error", [](const RunRecord& r) { return r.errorText; }},
    {"warnings", [](const RunRecord& r) { return Joined(r.warnings, "\n"); }},
    {"note", [](const RunRecord& r) { return r.note; }},
};

// The dotted headers follow the path of the value in RunJson: targets.target.id is the id inside
// the target object of a row in targets.
const TargetCsvColumn TargetCsvColumns[] = {
    {"targets.target.id", [](const TargetRunRecord& t) { return TwoDigits(t.id); }},
    {"targets.target.name", [](const TargetRunRecord& t) { return t.name; }},
    {"targets.version_before", [](const TargetRunRecord& t) { return t.versionBefore; }},
    {"targets.version", [](const TargetRunRecord& t) { return t.versionWritten; }},
    {"targets.outcome", [](const TargetRunRecord& t) { return t.outcome; }},
    {"targets.confirmed_by", [](const TargetRunRecord& t) { return t.confirmedBy; }},
    {"targets.check", [](const TargetRunRecord& t) { return t.checkKind; }},
    {"targets.check_outcome", [](const TargetRunRecord& t) { return t.checkOutcome; }},
    {"targets.bytes", [](const TargetRunRecord& t) { return std::to_string(t.bytes); }},
    {"targets.seconds", [](const TargetRunRecord& t) { return Seconds(t.seconds); }},
};

std::string CsvRunFields(const RunRecord& run)
{
    std::string line;
    // The run's number comes first and is never empty, so each later cell gets its comma even when
    // the cells before it are empty.
    for (const CsvColumn& column : CsvColumns) line += (line.empty() ? "" : ",") + CsvField(column.text(run));
    return line;
}

// The words a run's outcome can be asked for by. The last, "not-ended", is what RunOutcomeWord
// gives for a run without an end, so a change to that word has to be made in both places.
const char* const RunOutcomes[] = {"completed",         "failed",    "communication-error", "model-mismatch",
                                   "file-read-error",   "file-write-error", "no-target",      "illegal-processing",
                                   "interrupted",       "refused",   "ok",                  "ng",
                                   "unknown",           "not-ended"};

}  // namespace

bool IsRunOutcome(const std::string& word)
{
    // The match is exact: neither a different case nor a prefix is accepted.
    for (const char* outcome : RunOutcomes)
        if (word == outcome) return true;
    return false;
}

std::string RunOutcomeList()
{
    std::string list;
    for (const char* outcome : RunOutcomes) list += (list.empty() ? "" : ", ") + std::string(outcome);
    return list;
}

// The end time decides, not the outcome field: whatever outcome a record holds, it counts as
// "not-ended" until ended is set.
std::string RunOutcomeWord(const RunRecord& run) { return run.ended.empty() ? "not-ended" : run.outcome; }

// A run can succeed and still carry an error, for instance from a closing step. It stays
// "completed", and the terminal forms use this test to show the failure as reported instead of as
// the result.
bool CompletedWithReportedFailure(const RunRecord& run)
{
    return !run.ended.empty() && run.outcome == "completed" && !RunFailureText(run).empty();
}

// Joins target, step and code, leaving out what is missing: target 3 named "Main" with step
// "write" and code "E5" gives "03 Main, write, E5", and without a target it is "write, E5". The
// error text itself is not included; callers show it separately.
std::string RunFailureText(const RunRecord& run)
{
    // A target or a step alone is no failure; without an error text or a code the result is empty.
    if (run.errorText.empty() && run.code.empty()) return std::string();
    std::string text;
    if (run.failedTarget) text = TwoDigits(run.failedTarget) + (run.failedTargetName.empty() ? "" : " " + run.failedTargetName);
    if (!run.step.empty()) text += (text.empty() ? "" : ", ") + run.step;
    if (!run.code.empty()) text += (text.empty() ? "" : ", ") + run.code;
    return text;
}

// The object keeps its keys in the order they are set, so the order of these statements is the
// order in the output. Unknown values are mostly left out instead of written as empty or -1.
Json RunJson(const RunRecord& run)
{
    Json object;
    if (run.id > 0) object["run"] = run.id;  // a record not yet stored has no number
    object["uid"] = run.uid;
    object["started"] = run.started;
    // The key is there even for a run that has not ended, as null, so a reader can tell a missing
    // end from a field that was left out; seconds is written only once there is an end.
    object["ended"] = run.ended.empty() ? Json() : Json(run.ended);
    if (!run.ended.empty()) object["seconds"] = run.seconds;
    SetText(object, "host", run.host);
    SetText(object, "station", run.station);
    SetText(object, "program", run.program);
    SetText(object, "version", run.programVersion);
    SetText(object, "command", run.command);
    SetText(object, "link", run.link);
    SetText(object, "address", run.address);
    if (run.framePort) object["frame_port"] = run.framePort;
    if (run.baud) object["baud"] = run.baud;
    SetText(object, "check", run.checkMode);
    // Three states: -1 is unknown and leaves the key out, 0 gives false and 1 gives true.
    if (run.skipSame >= 0) object["skip_same"] = run.skipSame == 1;
    if (run.backup >= 0) object["backup"] = run.backup == 1;
    SetText(object, "selected_targets", run.selectedTargets);
    // The file name decides for the whole group: without it no package object is written, even if
    // other package fields are filled.
    if (!run.packageFile.empty()) {
        Json package;
        package["file"] = run.packageFile;
        SetText(package, "path", run.packagePath);
        if (run.packageSize >= 0) package["size"] = run.packageSize;
        SetText(package, "sha256", run.packageSha256);
        SetText(package, "model", run.packageModel);
        SetText(package, "release", run.packageRelease);
        SetText(package, "key_id", run.signerKeyId);
        SetText(package, "trusted_comment", run.trustedComment);
        object["package"] = package;
    }
    SetText(object, "model", run.modelCode);
    object["outcome"] = RunOutcomeWord(run);
    // 0 is a real result code, so the test is for negative and not for zero; for the target below,
    // 0 does mean none.
    if (run.resultCode >= 0) object["result"] = run.resultCode;
    SetText(object, "text", run.resultText);
    if (run.failedTarget) object["target"] = TargetJson(run.failedTarget, run.failedTargetName);
    SetText(object, "step", run.step);
    SetText(object, "code", run.code);
    SetText(object, "origin", run.origin);
    SetText(object, "error", run.errorText);
    if (!run.warnings.empty()) object["warnings"] = run.warnings;
    SetText(object, "note", run.note);
    // A run without target rows has no targets key at all, not an empty array.
    if (!run.targets.empty()) {
        Json targets = Json::array();
        for (const TargetRunRecord& target : run.targets) {
            Json row;
            row["target"] = TargetJson(target.id, target.name);
            SetText(row, "version_before", target.versionBefore);
            SetText(row, "version", target.versionWritten);
            row["outcome"] = target.outcome;
            SetText(row, "confirmed_by", target.confirmedBy);
            SetText(row, "check", target.checkKind);
            SetText(row, "check_outcome", target.checkOutcome);
            row["bytes"] = target.bytes;
            row["seconds"] = target.seconds;
            targets.push_back(row);
        }
        object["targets"] = targets;
    }
    return object;
}

// Makes one cell in two steps, and the order matters: the apostrophe goes in first, so that it
// ends up inside the quotes when the cell needs them. "=A1,B1" becomes "'=A1,B1" and is then
// quoted for its comma.
std::string CsvField(const std::string& text)
{
    // A cell that a spreadsheet would take for a formula is kept as text; a
    // plain number ("-", "-1.5") is none.
    const bool number = !text.empty() && (text[0] == '-' || text[0] == '+') &&
                        text.find_first_not_of("0123456789.", 1) == std::string::npos;
    // Tab and carriage return count as well as the operators. The exemption takes a sign followed
    // by nothing but digits and dots, so "-1.5" stays as it is, while "-1+2" gets the apostrophe.
    const bool formula = !text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos && !number;
    const std::string cell = formula ? "'" + text : text;
    // Commas, quotes and line breaks are what would split a cell, so other text goes out bare.
    // This also keeps several warnings, joined by line feeds, in one cell.
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    // A quote inside a quoted cell is doubled: 5" becomes "5""".
    for (char c : cell) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string RunCsv(const std::vector<RunRecord>& runs)
{
    std::string csv;
    for (const CsvColumn& column : CsvColumns) csv += std::string(csv.empty() ? "" : ",") + column.header;
    csv += "\r\n";
    // Without runs the result is still the header line, so a script finds the columns in an empty
    // answer too.
    for (const RunRecord& run : runs) csv += CsvRunFields(run) + "\r\n";
    return csv;
}

// Puts the run's columns and its targets' columns side by side in one flat table, so a run with
// three targets repeats its own fields on three rows. Anyone who adds up a run column over these
// rows counts it once for each target.
std::string RunDetailCsv(const RunRecord& run)
{
    std::string csv;
    for (const CsvColumn& column : CsvColumns) csv += std::string(csv.empty() ? "" : ",") + column.header;
    for (const TargetCsvColumn& column : TargetCsvColumns) csv += std::string(",") + column.header;
    csv += "\r\n";
    // Formatted once, since the run's part is the same on each row.
    const std::string fields = CsvRunFields(run);
    // One row a target, each with the whole run; a run without targets keeps its one row.
    if (run.targets.empty()) csv += fields + std::string(std::size(TargetCsvColumns), ',') + "\r\n";
    for (const TargetRunRecord& target : run.targets) {
        csv += fields;
        // The comma goes before each cell without a test, because the run's fields already stand
        // on the line.
        for (const TargetCsvColumn& column : TargetCsvColumns) csv += "," + CsvField(column.text(target));
        csv += "\r\n";
    }
    return csv;
}

std::string RunTable(const std::vector<RunRecord>& runs, size_t width)
{
    std::vector<std::vector<std::string>> rows;
    for (const RunRecord& run : runs) {
        const std::string package = run.packageFile + (run.packageRelease.empty() ? "" : " " + run.packageRelease);
        // The eight cells must stay in the order of the headings passed to TerminalTable below.
        rows.push_back({std::to_string(run.id), LocalTimeOf(run.started), run.station.empty() ? "-" : run.station,
                        run.command, RunOutcomeWord(run), run.ended.empty() ? "-" : Seconds(run.seconds),
                        package.empty() ? "-" : package,
                        (CompletedWithReportedFailure(run) ? "reported: " : "") + RunFailureText(run)});
    }
    return TerminalTable({"RUN", "STARTED", "STATION", "COMMAND", "RESULT", "SECONDS", "PACKAGE", "FAILURE"}, rows,
                         width);
}

std::string RunDetailText(const RunRecord& run, size_t width)
{
    std::string text;
    // Drops a line whose value is empty, so callers below pass fields without testing them first.
    // Values go through TerminalText before they are printed, and a new line should be added
    // through this helper to get the same treatment.
    const auto line = [&](const char* label, const std::string& value) {
        if (!value.empty()) text += PaddedTo(label, 18) + TerminalText(value) + "\n";
    };
    line("run", std::to_string(run.id) + " (" + run.uid + ")");
    line("started", LocalTimeOf(run.started) + " (" + run.started + ")");
    line("ended", run.ended.empty() ? std::string("did not end") : LocalTimeOf(run.ended) + " (" + run.ended + ")");
    if (!run.ended.empty()) line("seconds", Seconds(run.seconds));
    line("host", run.host);
    line("station", run.station.empty() ? std::string("interactive") : run.station);
    line("program", run.program + (run.programVersion.empty() ? "" : " " + run.programVersion));
    line("command", run.command);
    // Built from the parts that are known; 0 for the frame port or the baud rate means none and
    // adds nothing.
    std::string link = run.link;
    if (!run.address.empty()) link += " " + run.address;
    if (run.framePort) link += " frame port " + std::to_string(run.framePort);
    if (run.baud) link += " " + std::to_string(run.baud) + " bps";
    line("link", link);
    std::string options = run.checkMode.empty() ? std::string() : "check " + run.checkMode;
    if (run.skipSame >= 0) options += std::string(", skip-same ") + (run.skipSame ? "on" : "off");
    if (run.backup >= 0) options += std::string(", backup ") + (run.backup ? "on" : "off");
    line("options", options);
    line("selected", run.selectedTargets);
    // The full path is preferred; the bare file name is used for a record without one.
    line("package", run.packagePath.empty() ? run.packageFile : run.packagePath);
    if (run.packageSize >= 0) line("package size", std::to_string(run.packageSize) + " bytes");
    line("package sha256", run.packageSha256);
    line("package model", run.packageModel);
    line("package release", run.packageRelease);
    line("signed by", run.signerKeyId);
    line("trusted comment", run.trustedComment);
    line("product model", run.modelCode);
    line("outcome", CompletedWithReportedFailure(run) ? "completed, with a reported failure" : RunOutcomeWord(run));
    // A negative code means there is no result, and the empty string then makes the helper drop
    // the line, together with any result text.
    line("result", run.resultCode >= 0 ? std::to_string(run.resultCode) + " " + run.resultText : std::string());
    line("failure", RunFailureText(run));
    line("error", run.errorText);
    for (const std::string& warning : run.warnings) line("warning", warning);
    line("note", run.note);
    // A run without target rows ends here, without the blank line and an empty table.
    if (run.targets.empty()) return text;
    std::vector<std::vector<std::string>> rows;
    for (const TargetRunRecord& target : run.targets) {
        // A closing step that failed after the run had succeeded (a module's wake-up).
        const std::string outcome =
            CompletedWithReportedFailure(run) && target.outcome == "failed" ? "failed, reported" : target.outcome;
        std::string check = target.checkKind + (target.checkOutcome.empty() ? "" : " " + target.checkOutcome);
        // A confirmation replaces the check's kind and outcome in this column, so the two are
        // never shown together here; the JSON and the CSV keep them apart.
        if (!target.confirmedBy.empty()) check = "confirmed by " + target.confirmedBy;
        rows.push_back({TwoDigits(target.id) + (target.name.empty() ? "" : " " + target.name),
                        target.versionBefore.empty() ? "-" : target.versionBefore,
                        target.versionWritten.empty() ? "-" : target.versionWritten, outcome,
                        check.empty() ? "-" : check, std::to_string(target.bytes), Seconds(target.seconds)});
    }
    return text + "\n" +
           TerminalTable({"TARGET", "BEFORE", "WRITTEN", "OUTCOME", "CHECK", "BYTES", "SECONDS"}, rows, width);
}
