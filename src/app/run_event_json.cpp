/*
 * Turns run events and version rows into JSON objects and writes them as lines. Objects start from
 * RunJsonHead, which sets the time fields and the station; the builders then add the fields that
 * apply to their case. CJsonEventWriter keeps the context these builders need, passes each object
 * through JsonLine and flushes it. The builders use no writer state, so another publisher can call
 * them with a context of its own.
 */
#include "app/run_event_json.h"

#include <ctime>

#include "report/error_codes.h"
#include "report/error_texts.h"
#include "platform/file_system.h"

namespace {

using Json = nlohmann::ordered_json;

// The mask keeps the number within 0 to 255, so it needs three digits at most: 3 gives "03", 120
// gives "120".
std::string TwoDigits(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value & 0xFF);
    return text;
}

std::string HexByte(uint8_t value)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

Json TargetJson(const RunEvent& event)
{
    Json target;
    target["id"] = TwoDigits(event.targetId);
    if (event.targetKnown) target["name"] = event.targetName;
    return target;
}

// Readers of the stream match these strings, so changing one changes the format. A value outside
// the enumeration comes out as "note".
const char* ActivityName(RunActivity activity)
{
    switch (activity) {
    case RunActivity::Note: return "note";
    case RunActivity::Loading: return "loading";
    case RunActivity::Checking: return "checking";
    case RunActivity::UpdateStart: return "update-start";
    case RunActivity::RebootUpdate: return "reboot-update";
    case RunActivity::RebootNormal: return "reboot-normal";
    case RunActivity::RebootInitialize: return "reboot-initialize";
    case RunActivity::RebootBootloader: return "reboot-bootloader";
    case RunActivity::RebootApplication: return "reboot-application";
    case RunActivity::RequestVersion: return "request-version";
    case RunActivity::Passing: return "passing";
    case RunActivity::Switching: return "switching";
    case RunActivity::Erasing: return "erasing";
    case RunActivity::Updating: return "updating";
    case RunActivity::Verifying: return "verifying";
    case RunActivity::Backup: return "backup";
    case RunActivity::WritingParameter: return "writing-parameter";
    case RunActivity::LinkFailure: return "link-failure";
    case RunActivity::NotWritten: return "not-written";
    }
    return "note";
}

// The text the operator would read: the status line, the report's box (or
// the station record's line), the alert's or the result's text.
std::string ShownText(const RunEvent& event, const RunEventJsonContext& context)
{
    switch (event.kind) {
    case RunEventKind::Status:
    case RunEventKind::Progress:
    case RunEventKind::Warning: return StatusLineOf(event);
    case RunEventKind::Report:
        // The station test comes before the error-code test: in automatic mode a report without an
        // error code also takes the station record's form, while in the window it is shown as
        // plain text.
        if (context.stationNumber != 0)
            return AutomaticReportLine(context.stationNumber, TargetLabelOf(event), StepText(event.step),
                                       event.text.c_str());
        if (event.errorCode == ErrNone) return event.text;
        return OperatorReportMessage(TargetLabelOf(event), StepText(event.step), event.text.c_str());
    case RunEventKind::Alert:
    case RunEventKind::Result: return event.text;
    // RunEventJson returns before it asks for the text of a Transfer event; the case keeps the
    // switch complete.
    case RunEventKind::Transfer: return std::string();
    }
    return event.text;
}

}  // namespace

// The date comes from whole seconds in local time, and the milliseconds and the offset are added
// by hand. For an offset of -12600 seconds: -210 minutes, magnitude 210, printed as "-03:30".
std::string IsoLocalTime(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const long millis =
        long(std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000);
    const std::tm local = LocalTimeOf(seconds);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = UtcOffsetSeconds(seconds) / 60;
    // The sign is printed once, by itself; dividing the negative value would put a minus into both
    // the hours and the minutes.
    const long magnitude = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03ld%c%02ld:%02ld", date, millis < 0 ? 0 : millis, offset < 0 ? '-' : '+',
                  magnitude / 60, magnitude % 60);
    return text;
}

Json RunJsonHead(const char* eventName, uint64_t micros, const RunEventJsonContext& context)
{
    // The subtraction is unsigned, so an event stamped before the start would wrap to a huge time;
    // it counts as 0 instead.
    const uint64_t elapsed = micros >= context.startMicros ? micros - context.startMicros : 0;
    Json object;
    object["v"] = RunEventJsonVersion;
    // The integer division drops the microseconds first: 12345678 becomes 12345 ms and then
    // 12.345.
    object["t"] = double(elapsed / 1000) / 1000.0;  // milliseconds are plenty
    // The wall time is the start plus the run clock, not a fresh reading, so "t" and "time" agree
    // even if the system clock is set during a run.
    object["time"] = IsoLocalTime(context.startWall + std::chrono::microseconds(elapsed));
    object["event"] = eventName;
    if (context.stationNumber != 0) object["station"] = TwoDigits(context.stationNumber);
    return object;
}

// On false, code and origin are left as they were; callers pass in strings that are already empty.
bool ReportCodeOf(const RunEvent& event, std::string& code, std::string& origin)
{
    if (event.kind != RunEventKind::Report || event.errorCode == ErrNone) return false;
    // A target's error frame carries its own code (E0..EE); every other
    // failure is the tool's own error code.
    const bool byTarget = event.errorCode == ErrTarget;
    code = HexByte(byTarget ? event.targetErrorCode : event.errorCode);
    origin = byTarget ? "target" : "tool";
    return true;
}

Json RunEventJson(const RunEvent& event, const RunEventJsonContext& context)
{
    Json object = RunJsonHead(RunEventKindName(event.kind), event.micros, context);
    if (event.targetId != 0) object["target"] = TargetJson(event);
    if (event.kind == RunEventKind::Status || event.kind == RunEventKind::Progress ||
        event.kind == RunEventKind::Transfer)
        object["activity"] = ActivityName(event.activity);
    // A report names its step even when that is 0; other events leave a zero step out.
    if (event.step != 0 || event.kind == RunEventKind::Report) object["step"] = StepText(event.step);
    std::string code, origin;
    if (ReportCodeOf(event, code, origin)) {
        object["code"] = code;
        object["origin"] = origin;
    }
    if (event.kind == RunEventKind::Result) object["result"] = event.resultCode;
    if (event.kind == RunEventKind::Alert || event.kind == RunEventKind::Result)
        object["icon"] = event.stop ? "stop" : "information";
    // Transfer objects end here, with byte counts but neither text nor percent.
    if (event.kind == RunEventKind::Transfer) {
        object["bytes_done"] = event.bytesDone;
        object["bytes_total"] = event.bytesTotal;
        return object;
    }
    object["text"] = ShownText(event, context);
    // A report without a bar gives its percent only when that is not 0.
    if (event.barShown || (event.kind == RunEventKind::Report && event.percent != 0)) object["percent"] = event.percent;
    return object;
}

Json VersionRowJson(const TargetEntry& row, uint64_t micros, const RunEventJsonContext& context)
{
    Json object = RunJsonHead("version", micros, context);
    Json target;
    target["id"] = TwoDigits(row.targetId);
    target["name"] = row.name;
    object["target"] = target;
    // The label takes the place of the version text when the row has one.
    object["version"] = row.versionLabel.empty() ? row.versionText : row.versionLabel;
    const std::string kind = ImageKindSuffix(row.imageKind);
    if (!kind.empty()) object["image"] = kind;
    return object;
}

Json ProductVersionJson(const ProductVersionRow& row, const ProductVersions& versions, uint64_t micros,
                        const RunEventJsonContext& context)
{
    Json object = RunJsonHead("product-version", micros, context);
    Json target;
    target["id"] = TwoDigits(row.targetId);
    target["name"] = row.name;
    object["target"] = target;
    if (!row.imageKind.empty()) object["image"] = row.imageKind;
    object["package"] = row.packageVersion;
    // Json() is null. The key stays in the object, so a reader can tell "not reported" from a
    // field that does not apply.
    object["product"] = row.productVersion.empty() ? Json() : Json(row.productVersion);
    object["match"] = VersionMatchName(row.match);
    object["same"] = row.match == VersionMatch::Same;
    object["link"] = versions.link;
    object["unreachable"] = row.unreachable.empty() ? Json() : Json(row.unreachable);
    // The failure belongs to the whole query and is repeated in each row, so that every line can
    // be read alone.
    if (!versions.answered) object["failure"] = versions.failure;
    return object;
}

// The library's default handler throws on bytes that are not UTF-8, which a product's text may
// hold; replace puts U+FFFD there instead. Line breaks inside texts are escaped by dump, so an
// object cannot spread over two lines.
std::string JsonLine(const Json& object) { return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

// The context's startWall is taken as this object is built, so build it when startMicros is read;
// a delay between them shifts every "time". The writer does not close out.
CJsonEventWriter::CJsonEventWriter(std::FILE* out, uint64_t startMicros, int stationNumber) : out_(out)
{
    context_.startMicros = startMicros;
    context_.stationNumber = stationNumber;
}

void CJsonEventWriter::WriteStart(const std::string& program, const std::string& command, uint64_t micros)
{
    Json object = RunJsonHead("start", micros, context_);
    object["program"] = program;
    object["command"] = command;
    Write(object);
}

void CJsonEventWriter::WriteVersionRows(const PackageData& package, uint64_t micros)
{
    for (const TargetEntry& row : package.targets)
        if (row.targetId != 0) Write(VersionRowJson(row, micros, context_));
}

void CJsonEventWriter::WriteProductVersionRows(const ProductVersions& versions, uint64_t micros)
{
    for (const ProductVersionRow& row : versions.rows) Write(ProductVersionJson(row, versions, micros, context_));
}

void CJsonEventWriter::OnRunEvent(const RunEvent& event)
{
    if (event.kind == RunEventKind::Result) {
        // A station's file failure reports its result twice; one line says it.
        if (resultWritten_ && event.resultCode == lastResult_) return;
        // Only a repeat of the last code is dropped: 3 then 3 gives one line, 3 then 1 gives two.
        resultWritten_ = true;
        lastResult_ = event.resultCode;
    }
    Write(RunEventJson(event, context_));
}

void CJsonEventWriter::Write(const Json& object)
{
    std::fputs(JsonLine(object).c_str(), out_);
    // Without the flush a reader on a pipe would get the events in blocks, long after they
    // happened.
    std::fflush(out_);
}
