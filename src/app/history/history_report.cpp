/*
 * Turns run records into JSON, CSV, a table of runs and the full text of one run. All four take
 * the outcome from RunOutcomeWord, and the two text forms also share RunFailureText, so a run
 * reads the same in each. A value that is not known is an empty string, 0 or a negative number
 * depending on the field, and each form leaves it out, blank or as a dash. JSON and CSV keep the
 * recorded times as they are, while the text forms pass them through LocalTimeOf. Nothing is kept
 * from one call to the next.
 */
#include "app/history/history_report.h"

#include <cstdio>

#include "app/history/history_times.h"
#include "app/run_event_json.h"

namespace {

using Json = nlohmann::ordered_json;

// The mask keeps the value within 0..255, so it always fits the buffer: 5 gives "05", 120 gives
// "120".
std::string TwoDigits(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value & 0xFF);
    return text;
}

std::string Seconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

// Negative means not known and gives an empty text; 0 is a real value and stays "0".
std::string Number(int64_t value) { return value < 0 ? std::string() : std::to_string(value); }

// The CSV uses this to put a run's warnings into one field with line feeds between them, which
// CsvField then quotes.
std::string Joined(const std::vector<std::string>& lines, const char* separator)
{
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : separator) + line;
    return text;
}

// An empty value leaves the member out altogether, so readers of the JSON must take a missing name
// as not known.
void SetText(Json& object, const char* name, const std::string& value)
{
    if (!value.empty()) object[name] = value;
}

// The id is written as text, not as a number, so that target 2 is "02" here as in the other forms.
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
    // A plain function pointer, so the lambdas in the table below cannot capture anything.
    std::string (*text)(const RunRecord&);
};

// The order here is the order of the columns, and RunCsv walks this one table for the header and
// for each run, so the two cannot drift apart. The first column must never be empty, because
// RunCsv recognises the start of a line by its being empty; the run number meets that. Frame port,
// baud and target count 0 as not set, while the fields that go through Number keep 0 and blank
// only negatives.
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

// Pads to a width in characters, counting UTF-8 sequences once.
std::string Padded(const std::string& text, size_t width)
{
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a two-byte "é"
    // takes one place. Text already as wide as the column comes back whole: a long value pushes
    // the rest of its row to the right instead of being cut.
    size_t characters = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    return characters >= width ? text : text + std::string(width - characters, ' ');
}

}  // namespace

// The end time is tested first, so an outcome set in a record without one is not shown.
std::string RunOutcomeWord(const RunRecord& run) { return run.ended.empty() ? "not-ended" : run.outcome; }

std::string RunFailureText(const RunRecord& run)
{
    // A target or step alone is not reported as a failure; there must be an error text or a code.
    // The error text itself is not part of the result, so a run with nothing but an error text
    // still gives an empty string, and callers need a fallback for that.
    if (run.errorText.empty() && run.code.empty()) return std::string();
    std::string text;
    if (run.failedTarget) text = TwoDigits(run.failedTarget) + (run.failedTargetName.empty() ? "" : " " + run.failedTargetName);
    // The comma goes in only after earlier text: without a target the result starts at the step,
    // as in "Update of target, E8".
    if (!run.step.empty()) text += (text.empty() ? "" : ", ") + run.step;
    if (!run.code.empty()) text += (text.empty() ? "" : ", ") + run.code;
    return text;
}

// The JSON type keeps members in the order they are added, so the order of these statements is the
// order in the output.
Json RunJson(const RunRecord& run)
{
    Json object;
    if (run.id > 0) object["run"] = run.id;  // a record not yet stored has no number
    object["uid"] = run.uid;
    object["started"] = run.started;
    // Always present: null marks a run that did not end, and "seconds" is then left out.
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
    // Three states: a negative value leaves the member out, 1 gives true and 0 gives false. The
    // same holds for the backup.
    if (run.skipSame >= 0) object["skip_same"] = run.skipSame == 1;
    if (run.backup >= 0) object["backup"] = run.backup == 1;
    SetText(object, "selected_targets", run.selectedTargets);
    // The package's details depend on its file name; without one, a size or hash in the record is
    // not written either.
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
    if (run.resultCode >= 0) object["result"] = run.resultCode;
    SetText(object, "text", run.resultText);
    if (run.failedTarget) object["target"] = TargetJson(run.failedTarget, run.failedTargetName);
    SetText(object, "step", run.step);
    SetText(object, "code", run.code);
    SetText(object, "origin", run.origin);
    SetText(object, "error", run.errorText);
    if (!run.warnings.empty()) object["warnings"] = run.warnings;
    SetText(object, "note", run.note);
    // The database's Query returns runs without their target rows, so a missing "targets" does not
    // prove that the run had no targets.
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

// Only a comma, a quote, a carriage return or a line feed makes quotes necessary. Quotes inside
// are doubled: a"b becomes "a""b", while plain text is returned unchanged.
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string RunCsv(const std::vector<RunRecord>& runs)
{
    std::string csv;
    // An empty string so far means the first column, which takes no comma before it.
    for (const CsvColumn& column : CsvColumns) csv += std::string(csv.empty() ? "" : ",") + column.header;
    csv += "\r\n";
    for (const RunRecord& run : runs) {
        std::string line;
        // Each value passes through CsvField, so a comma or line break in a comment or warning
        // stays inside its field.
        for (const CsvColumn& column : CsvColumns) line += (line.empty() ? "" : ",") + CsvField(column.text(run));
        csv += line + "\r\n";
    }
    return csv;
}

std::string RunTable(const std::vector<RunRecord>& runs)
{
    // These widths must match those of the rows below, column by column. The failure comes last
    // and is not padded, so its length disturbs nothing.
    std::string table = Padded("RUN", 6) + Padded("STARTED", 20) + Padded("STATION", 8) + Padded("COMMAND", 19) +
                        Padded("RESULT", 20) + Padded("SECONDS", 8) + Padded("PACKAGE", 28) + "FAILURE\n";
    for (const RunRecord& run : runs) {
        const std::string package = run.packageFile + (run.packageRelease.empty() ? "" : " " + run.packageRelease);
        table += Padded(std::to_string(run.id), 6) + Padded(LocalTimeOf(run.started), 20) +
                 Padded(run.station.empty() ? "-" : run.station, 8) + Padded(run.command, 19) +
                 Padded(RunOutcomeWord(run), 20) + Padded(run.ended.empty() ? "-" : Seconds(run.seconds), 8) +
                 Padded(package.empty() ? "-" : package, 28) + RunFailureText(run) + "\n";
    }
    return table;
}

std::string RunDetailText(const RunRecord& run)
{
    std::string text;
    // Drops a line whose value is empty, which lets the calls below pass most fields without
    // testing them first.
    const auto line = [&](const char* label, const std::string& value) {
        if (!value.empty()) text += Padded(label, 18) + value + "\n";
    };
    line("run", std::to_string(run.id) + " (" + run.uid + ")");
    line("started", LocalTimeOf(run.started) + " (" + run.started + ")");
    line("ended", run.ended.empty() ? std::string("did not end") : LocalTimeOf(run.ended) + " (" + run.ended + ")");
    if (!run.ended.empty()) line("seconds", Seconds(run.seconds));
    line("host", run.host);
    line("station", run.station.empty() ? std::string("interactive") : run.station);
    line("program", run.program + (run.programVersion.empty() ? "" : " " + run.programVersion));
    line("command", run.command);
    // Grows by the parts that are set: a frame port of 5000 adds " frame port 5000", a baud rate
    // of 9600 adds " 9600 bps", and 0 adds nothing.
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
    // The full path is preferred; the bare file name stands in when no path was recorded.
    line("package", run.packagePath.empty() ? run.packageFile : run.packagePath);
    if (run.packageSize >= 0) line("package size", std::to_string(run.packageSize) + " bytes");
    line("package sha256", run.packageSha256);
    line("package model", run.packageModel);
    line("package release", run.packageRelease);
    line("signed by", run.signerKeyId);
    line("trusted comment", run.trustedComment);
    line("product model", run.modelCode);
    line("outcome", RunOutcomeWord(run));
    // Code 0 is a result and is printed; only a negative code drops the line, and the result text
    // with it.
    line("result", run.resultCode >= 0 ? std::to_string(run.resultCode) + " " + run.resultText : std::string());
    line("failure", RunFailureText(run));
    line("error", run.errorText);
    for (const std::string& warning : run.warnings) line("warning", warning);
    line("note", run.note);
    // Without target rows the text ends here, so no table header stands over an empty table.
    if (run.targets.empty()) return text;
    text += "\n" + Padded("TARGET", 14) + Padded("BEFORE", 12) + Padded("WRITTEN", 16) + Padded("OUTCOME", 14) +
            Padded("CHECK", 22) + Padded("BYTES", 10) + "SECONDS\n";
    for (const TargetRunRecord& target : run.targets) {
        std::string outcome = target.outcome;
        std::string check = target.checkKind + (target.checkOutcome.empty() ? "" : " " + target.checkOutcome);
        // A confirmation takes the place of the check's kind and outcome in this column; the JSON
        // carries all three.
        if (!target.confirmedBy.empty()) check = "confirmed by " + target.confirmedBy;
        text += Padded(TwoDigits(target.id) + " " + target.name, 14) +
                Padded(target.versionBefore.empty() ? "-" : target.versionBefore, 12) +
                Padded(target.versionWritten, 16) + Padded(outcome, 14) + Padded(check, 22) +
                Padded(std::to_string(target.bytes), 10) + Seconds(target.seconds) + "\n";
    }
    return text;
}
