#include "report/run_event.h"

#include <cstdio>

#include "report/error_codes.h"

RunEvent StatusEvent(uint8_t targetId, RunActivity activity, const std::string& text, int showBar, int percent)
{
    RunEvent event;
    // Exactly 1 turns the bar on; a 2 would still give a Status event. The kind and barShown use
    // the same test so that they agree, while percent is stored even with the bar off.
    event.kind = showBar == 1 ? RunEventKind::Progress : RunEventKind::Status;
    event.activity = activity;
    event.targetId = targetId;
    event.step = StepOfActivity(activity);
    event.text = text;
    event.barShown = showBar == 1;
    event.percent = percent;
    return event;
}

RunEvent ReportEvent(int targetId, int errorCode, int step, int progress)
{
    RunEvent event;
    event.kind = RunEventKind::Report;
    // The cast keeps the low eight bits, so 256 would become 0, which means no target. The error
    // code is narrowed the same way.
    event.targetId = uint8_t(targetId);
    event.errorCode = uint8_t(errorCode);
    event.step = step;
    event.percent = progress;
    // The target's own code stays at 0xFF here, so a report with ErrTarget needs targetErrorCode
    // set afterwards.
    event.stop = true;
    return event;
}

RunEvent ProblemEvent(const std::string& text)
{
    // With target 1 and targetKnown still false, TargetLabelOf gives "ID:01". ReportEvent leaves
    // the text empty, so the reason is put in after it.
    RunEvent event = ReportEvent(1, ErrNone, 0, 0);
    event.text = text;
    return event;
}

RunEvent AlertEvent(const std::string& text, bool stop)
{
    RunEvent event;
    event.kind = RunEventKind::Alert;
    event.text = text;
    event.stop = stop;
    return event;
}

RunEvent WarningEvent(const std::string& text)
{
    RunEvent event;
    event.kind = RunEventKind::Warning;
    event.text = text;
    return event;
}

RunEvent TransferEvent(uint8_t targetId, RunActivity activity, uint64_t done, uint64_t total)
{
    RunEvent event;
    event.kind = RunEventKind::Transfer;
    event.activity = activity;
    event.targetId = targetId;
    event.step = StepOfActivity(activity);
    event.bytesDone = done;
    event.bytesTotal = total;
    return event;
}

bool TransferDue(uint64_t done, uint64_t total, int& lastPercent)
{
    if (total == 0) return false;
    const int percent = int(done * 100 / total);
    if (percent <= lastPercent && done < total) return false;
    lastPercent = percent;
    return true;
}

RunEvent ResultEvent(int resultCode, const std::string& text, bool stop)
{
    RunEvent event;
    event.kind = RunEventKind::Result;
    event.resultCode = resultCode;
    event.text = text;
    event.stop = stop;
    return event;
}

namespace {

struct ActivityRow {
    RunActivity activity;
    int step;
    const char* stationShortText;  // nullptr: the record keeps the text itself
};

// Rows are found by their activity, not by position, so their order is free except for the first:
// Note must stay there because RowOf falls back to it.
constexpr ActivityRow ActivityTable[] = {
    {RunActivity::Note, 0, nullptr},
    {RunActivity::Loading, 0, "Loading file..."},
    {RunActivity::Checking, StepConnect, "Check comm."},
    {RunActivity::UpdateStart, 0, "Updating..."},
    {RunActivity::RebootUpdate, 0, "Reboot update"},
    {RunActivity::RebootNormal, 0, nullptr},
    {RunActivity::RebootInitialize, 0, nullptr},
    {RunActivity::RebootBootloader, StepSwitchTarget, "Reboot Bld Mode"},
    {RunActivity::RebootApplication, StepUpdate, "Reboot Apl Mode"},
    {RunActivity::RequestVersion, 0, nullptr},
    {RunActivity::Passing, 0, "Pass update"},
    {RunActivity::Switching, StepSwitchTarget, "Switching..."},
    {RunActivity::Erasing, StepUpdate, nullptr},
    {RunActivity::Updating, StepUpdate, "Updating..."},
    {RunActivity::Verifying, StepVerify, "Verifying..."},
    {RunActivity::Backup, StepReceiveBackup, "Backup para."},
    {RunActivity::WritingParameter, StepSendBackup, "Writing para."},
    {RunActivity::LinkFailure, 0, nullptr},
    {RunActivity::NotWritten, 0, nullptr},
};

const ActivityRow& RowOf(RunActivity activity)
{
    for (const ActivityRow& row : ActivityTable)
        if (row.activity == activity) return row;
    // An activity without a row is treated as Note: step 0, and the record keeps the event's own
    // text.
    return ActivityTable[0];
}

}  // namespace

int StepOfActivity(RunActivity activity) { return RowOf(activity).step; }

const char* StationShortText(RunActivity activity) { return RowOf(activity).stationShortText; }

const char* RunEventKindName(RunEventKind kind)
{
    switch (kind) {
    case RunEventKind::Status: return "status";
    case RunEventKind::Progress: return "progress";
    case RunEventKind::Report: return "report";
    case RunEventKind::Alert: return "alert";
    case RunEventKind::Result: return "result";
    case RunEventKind::Warning: return "warning";
    case RunEventKind::Transfer: return "transfer";
    }
    return "status";
}

std::string TargetLabelOf(const RunEvent& event)
{
    if (event.targetKnown) return event.targetName;
    char label[16];
    std::snprintf(label, sizeof label, "ID:%02d", event.targetId);
    return label;
}

std::string StatusLineOf(const RunEvent& event)
{
    // A target left out is no step of the run: no count, no name in front.
    if (event.targetId == 0 || event.activity == RunActivity::NotWritten) return event.text;
    // Holds the prefix alone; the event's text is appended afterwards and may have any length.
    // snprintf stops at 63 characters, so with two-digit counts a name of up to 54 fits whole.
    char prefix[64];
    // An unknown target is tested first, so even its switch shows the ID instead of the counts.
    // For a known target "MAIN", third of 12, a switch gives "03/12 " and other activities "03/12
    // [MAIN] ".
    if (!event.targetKnown)
        std::snprintf(prefix, sizeof prefix, "[ID:%02d] ", event.targetId);
    else if (event.activity == RunActivity::Switching)
        std::snprintf(prefix, sizeof prefix, "%02d/%02d ", event.targetsDone, event.targetsSelected);
    else
        std::snprintf(prefix, sizeof prefix, "%02d/%02d [%s] ", event.targetsDone, event.targetsSelected,
                      event.targetName.c_str());
    return prefix + event.text;
}
