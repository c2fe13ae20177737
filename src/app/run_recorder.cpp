/*
 * Builds one record for each command from the controller's state and the run events, and hands it
 * whole to the history. Begin opens the record and writes it as not ended, OnRunEvent moves the
 * targets through their outcomes and keeps the first failure, and End settles what is open and
 * writes again under the same uid. depth_ counts nested Begin calls, so each needs its End and
 * only the outermost pair opens and closes the record. current_ is the id of the target being
 * written, 0 between targets.
 */
#include "app/run_recorder.h"

#include <cstdio>
#include <ctime>
#include <random>

#include "app/run_event_json.h"
#include "link/baud_rates.h"
#include "package/check_kinds.h"
#include "platform/clock.h"
#include "platform/process_identity.h"
#include "platform/shift_jis_text.h"
#include "platform/stop_request.h"
#include "report/error_codes.h"
#include "report/error_texts.h"
#include "update/product_versions.h"
#include "update/run_rules.h"
#include "platform/file_system.h"

namespace {

std::string TwoDigits(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value & 0xFF);
    return text;
}

// The product's and the platform's texts are Shift_JIS; the history holds UTF-8.
std::string HistoryText(const std::string& text) { return ProductTextToUtf8(text); }

// Four 32-bit draws as eight hex digits each make 32 characters, which fit the buffer with the end
// mark. Neither host nor time goes into it; uniqueness rests on the 128 random bits.
std::string NewUid()
{
    std::random_device random;
    char text[40];
    std::snprintf(text, sizeof text, "%08x%08x%08x%08x", random(), random(), random(), random());
    return text;
}

// Both separators count, whatever the platform: "C:\pkg\a.bin" and "/pkg/a.bin" both give "a.bin".
// A path without one is returned whole.
std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Both sum widths share one name. A refused choice, or a value not listed, leaves the switch and
// gives "refused".
const char* CheckKindName(PostWriteCheckChoice choice)
{
    switch (choice) {
    case CheckChoiceReadBack: return "read-back";
    case CheckChoiceSum16:
    case CheckChoiceSum32: return "target-value";
    case CheckChoiceOkMark: return "ok-mark";
    case CheckChoiceNone: return "none";
    case CheckChoiceRefused: break;
    }
    return "refused";
}

const char* ResultOutcome(int resultCode)
{
    switch (resultCode) {
    case ResultCompleted: return "completed";
    case ResultFailed: return "failed";
    case ResultFileReadError: return "file-read-error";
    case ResultFileWriteError: return "file-write-error";
    case ResultNoTarget: return "no-target";
    case ResultModelMismatch: return "model-mismatch";
    case ResultCommError: return "communication-error";
    case ResultIllegalProcessing: return "illegal-processing";
    default: return "unknown";
    }
}

// A failure in one of these steps means that the check itself failed; in any other step the check
// counts as not run.
bool IsCheckStep(int step) { return step == StepVerify || step == StepCheckUpdate; }

}  // namespace

// Whole seconds make the date and the remainder the fraction: 1500 gives
// "1970-01-01T00:00:01.500Z".
std::string IsoUtcTime(int64_t millis)
{
    const std::time_t seconds = std::time_t(millis / 1000);
    const std::tm utc = UtcTimeOf(seconds);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &utc);
    char text[48];
    std::snprintf(text, sizeof text, "%s.%03dZ", date, int(millis % 1000));
    return text;
}

// A null clock selects the real one. A null history turns recording off: Begin returns early,
// depth_ stays 0, and the later calls do nothing.
CRunRecorder::CRunRecorder(IRunHistory* history, std::string program, IClock* clock)
    : history_(history), program_(std::move(program)), clock_(clock ? *clock : RealClock())
{
}

void CRunRecorder::Begin(const std::string& command, const CUpdateController& controller)
{
    if (!history_) return;
    // A command begun inside another adds to the open record: the settings are read afresh, while
    // uid, start time and command stay those of the outer one. An inner update also fills the
    // target list, which the outer command may not have done.
    if (depth_++ > 0) {
        TakeSettings(controller.State());
        if (command == "update") TakeTargets(controller.State());
        Write();
        return;
    }
    // One recorder can serve several runs, so the working fields below are reset together with the
    // record; a leftover current_ or refused_ would colour the next run.
    record_ = RunRecord{};
    // Two clocks are read: the wall clock for the times shown, the run's clock for durations and
    // for comparison with event.micros.
    startMillis_ = WallClockMillis();
    startMicros_ = clock_.NowMicros();
    outcomeShown_ = false;
    current_ = 0;
    // -1 means that the caller has given no verdict, and Outcome() then goes by the result code.
    commandSucceeded_ = -1;
    refused_ = false;
    record_.uid = NewUid();
    record_.started = IsoUtcTime(startMillis_);
    record_.host = HostName();
    const ControllerState& state = controller.State();
    if (state.automaticMode) record_.station = TwoDigits(state.stationNumber);
    record_.program = program_;
    record_.programVersion = KESTRUNE_VERSION;
    record_.command = command;
    // This state is written at once, so a run that is killed still leaves a record, marked as not
    // ended.
    record_.outcome = "not-ended";
    TakeSettings(state);
    if (command == "update") TakeTargets(state);
    Write();
}

// Runs at each Begin and again at End, because link, address and package can become known only
// during the run. Link numbers and the selection are cleared first; a package path already
// recorded stays when the state has none.
void CRunRecorder::TakeSettings(const ControllerState& state)
{
    record_.link = state.linkType == LinkRS232C ? "rs232c" : state.linkType == LinkEthernet ? "ethernet" : "";
    record_.framePort = 0;
    record_.baud = 0;
    if (state.automaticMode && state.linkType != LinkEthernet) {
        // A station before its information file is applied: Ethernet, to the address read so far.
        record_.link = "ethernet";
        record_.address = state.infoIpAddress;
    } else if (state.linkType == LinkRS232C) {
        // A device path wins over the port number. The index counts from 0, so index 0 gives
        // "COM1".
        record_.address =
            state.comPortDevice.empty() ? "COM" + std::to_string(state.comPortIndex + 1) : state.comPortDevice;
        // An index outside the table leaves the speed at 0 instead of reading past its end.
        if (state.baudIndex >= 0 && state.baudIndex < int(SerialBaudCount))
            record_.baud = int(BaudRates[state.baudIndex]);
    } else if (state.linkType == LinkEthernet) {
        record_.address = HostText(state.ipAddress);
        record_.framePort = PortNumberOf(state.portText);
    }
    record_.checkMode = state.checkMode == CheckModeVerify ? "verify" : "sum";
    record_.skipSame = state.skipSameVersion ? 1 : 0;
    record_.backup = state.backupParameters ? 1 : 0;
    record_.selectedTargets.clear();
    for (int r = 0; r < MaxTargets; ++r) {
        const TargetEntry& row = state.package.targets[size_t(r)];
        if (!state.targetSelected[size_t(r)] || row.targetId == 0) continue;
        if (!record_.selectedTargets.empty()) record_.selectedTargets += ",";
        record_.selectedTargets += TwoDigits(row.targetId);
    }
    // The file even when it did not load: which package a station could not read.
    const std::string& packagePath = state.automaticMode && state.packagePath.empty() ? state.infoPackagePath
                                                                                       : state.packagePath;
    if (!packagePath.empty()) {
        record_.packagePath = HistoryText(packagePath);
        record_.packageFile = FileNameOf(record_.packagePath);
    }
    // Header and signature are read only once the package has its key text; before that the fields
    // keep their values.
    if (!state.packageKeyText.empty()) {
        record_.packageModel = HistoryText(state.package.header.modelCode);
        record_.packageRelease = HistoryText(state.package.header.packageRevision);
        const PackageSignatureInfo& signature = state.package.signature;
        // Key and comment are kept only for a verified signature, so an unproven signer never
        // appears in the history.
        record_.signerKeyId = signature.verified ? signature.keyId : std::string();
        record_.trustedComment = signature.verified ? HistoryText(signature.trustedComment) : std::string();
    }
}

void CRunRecorder::TakeTargets(const ControllerState& state)
{
    // Over Ethernet, rows for the bootloader are taken as well as the ordinary Ethernet rows; an
    // unknown link offers no bits.
    const uint8_t linkBits = state.linkType == LinkRS232C     ? LinkMaskRs232c
                             : state.linkType == LinkEthernet ? uint8_t(LinkMaskEthernet | LinkMaskBootloader)
                                                              : uint8_t(0);
    // The list is built anew, so outcomes gathered before this call are lost; call it before the
    // targets are worked on.
    record_.targets.clear();
    for (int r = 0; r < MaxTargets; ++r) {
        if (!RowTakenOnLink(state, r, linkBits)) continue;
        const TargetEntry& row = state.package.targets[size_t(r)];
        TargetRunRecord target;
        target.id = row.targetId;
        target.name = HistoryText(row.name);
        target.versionWritten = HistoryText(row.versionText);
        if (!row.versionLabel.empty()) target.versionWritten += " (" + HistoryText(row.versionLabel) + ")";
        // Each target starts here. It becomes "writing" at its first step, and "written", "failed"
        // or "same-version" once that is known.
        target.outcome = "not-reached";
        target.checkKind = (row.linkMask & LinkMaskBootloader) != 0 && state.linkType == LinkEthernet
                               ? "tftp"
                               : CheckKindName(ChoosePostWriteCheck(row.checkKind, state.checkMode));
        target.checkOutcome = "not-run";
        record_.targets.push_back(target);
    }
}

// The pointer goes into record_.targets and is good only until TakeTargets rebuilds the list. An
// id without a row gives null, which callers must test.
TargetRunRecord* CRunRecorder::RowOf(uint8_t targetId)
{
    for (TargetRunRecord& target : record_.targets)
        if (target.id == targetId) return &target;
    return nullptr;
}

// Closes the current target as written. No event says that a target succeeded; it is inferred from
// the next target's start, a closing reboot or a completed result. A row that is no longer
// "writing" keeps its outcome, so a failure is not overwritten.
void CRunRecorder::FinishCurrent(uint64_t micros)
{
    TargetRunRecord* target = RowOf(current_);
    current_ = 0;
    if (!target || target->outcome != "writing") return;
    target->outcome = "written";
    target->checkOutcome = target->checkKind == "none" ? "none" : "passed";
    target->seconds = double(micros - currentStart_) / 1e6;
}

void CRunRecorder::OnRunEvent(const RunEvent& event, const CUpdateController& controller)
{
    if (depth_ == 0) return;
    // End() uses this as the finishing time of a target that was still open.
    lastMicros_ = event.micros;
    // The command ends when its outcome is known: at the first box of its
    // ending, not when the operator closes the last one. A step after a box
    // means the command went on.
    const bool box = event.kind == RunEventKind::Report || event.kind == RunEventKind::Alert ||
                     event.kind == RunEventKind::Result;
    if (event.kind == RunEventKind::Status || event.kind == RunEventKind::Progress ||
        event.kind == RunEventKind::Transfer) {
        outcomeShown_ = false;
    } else if (box && !outcomeShown_) {
        outcomeShown_ = true;
        outcomeMillis_ = WallClockMillis();
        outcomeMicros_ = clock_.NowMicros();
    }
    switch (event.kind) {
    case RunEventKind::Status:
    case RunEventKind::Progress: {
        // The module goes back to its application only after every image of
        // it was confirmed ("ok"): what follows is the closing steps' own.
        if (event.activity == RunActivity::RebootNormal || event.activity == RunActivity::RebootInitialize ||
            event.activity == RunActivity::RebootApplication) {
            FinishCurrent(event.micros);
            return;
        }
        TargetRunRecord* target = RowOf(event.targetId);
        if (!target) return;
        if (event.activity == RunActivity::Passing) {
            // The target may already be current when its pass is announced. Left set, current_
            // would make a later report count against it.
            if (current_ == event.targetId) current_ = 0;
            target->outcome = "same-version";
            target->checkOutcome = "not-run";
            const uint8_t row = controller.State().package.RowOf(event.targetId);
            const TargetCheck check =
                row == NoRow ? TargetCheckNone
                             : CheckKindRuleOf(controller.State().package.targets[row].checkKind).targetCheck;
            target->confirmedBy = check == TargetCheckValue    ? "check-value"
                                  : check == TargetCheckOkMark ? "ok-mark"
                                                               : "version-answer";
            return;
        }
        // Further steps of the current target must not restart its timer, and a target already
        // settled is not opened again.
        if (event.targetId == current_ || target->outcome != "not-reached") return;
        // Must come before current_ and currentStart_ change: it closes the previous target with
        // its own start time.
        FinishCurrent(event.micros);
        current_ = event.targetId;
        currentStart_ = event.micros;
        target->outcome = "writing";
        const uint8_t row = controller.State().package.RowOf(event.targetId);
        if (row != NoRow) {
            const TargetEntry& entry = controller.State().package.targets[row];
            // The end address is inclusive, hence the + 1: 0x1000 to 0x1FFF is 4096 bytes. An end
            // below the start gives 0 instead of a wrapped number.
            target->bytes =
                entry.endAddress >= entry.startAddress ? uint64_t(entry.endAddress - entry.startAddress) + 1 : 0;
        }
        return;
    }
    case RunEventKind::Report: {
        // A run's own reason (a kept block, no error code) concerns no target it did not reach.
        TargetRunRecord* target = RowOf(current_ ? current_ : event.errorCode != ErrNone ? event.targetId : 0);
        // Only a target still open can fail; one already written or passed keeps its outcome when
        // a later step reports an error.
        if (target && (target->outcome == "writing" || target->outcome == "not-reached")) {
            target->outcome = "failed";
            target->checkOutcome = IsCheckStep(event.step) ? "failed" : "not-run";
            // Without a current target currentStart_ belongs to an earlier one, so the time is 0.
            target->seconds = current_ ? double(event.micros - currentStart_) / 1e6 : 0;
            current_ = 0;
        }
        if (!record_.errorText.empty() || !record_.code.empty()) return;  // the first failure is the run's
        record_.failedTarget = event.targetId;
        record_.failedTargetName = HistoryText(event.targetName);
        record_.step = StepText(event.step);
        ReportCodeOf(event, record_.code, record_.origin);
        record_.errorText = HistoryText(event.text);
        return;
    }
    case RunEventKind::Warning: record_.warnings.push_back(HistoryText(event.text)); return;
    case RunEventKind::Result:
        refused_ = event.refused;
        record_.resultCode = event.resultCode;
        record_.resultText = HistoryText(event.text);
        record_.modelCode = controller.State().productModelCode;
        // Only a completed result proves the last target good. After any other code it stays
        // "writing", and End() settles it.
        if (event.resultCode == ResultCompleted) FinishCurrent(event.micros);
        // The engine still holds the product's "VI?" answer until the run lets it go.
        TakeVersionsBefore(controller);
        return;
    case RunEventKind::Alert:
    case RunEventKind::Transfer: return;
    }
}

void CRunRecorder::TakeVersionsBefore(const CUpdateController& controller)
{
    const CTargetProtocol* engine = controller.Engine();
    if (!engine) return;
    const VersionTable& versions = engine->Versions();
    const PackageData& package = controller.State().package;
    for (TargetRunRecord& target : record_.targets) {
        // The version tables are indexed by id - 1, so an id outside 1 to MaxTargets would read
        // beyond them.
        if (target.id < 1 || target.id > MaxTargets) continue;
        const uint8_t row = package.RowOf(target.id);
        // The text the same-version test compares the row with.
        const bool secondary = row != NoRow && ComparesSecondaryText(package.targets[row]);
        const char* text = secondary ? versions.secondary[target.id - 1] : versions.primary[target.id - 1];
        // An empty answer does not wipe a version noted earlier.
        if (text[0] != '\0') target.versionBefore = HistoryText(text);
    }
}

void CRunRecorder::SetCommandSucceeded(bool succeeded) { commandSucceeded_ = succeeded ? 1 : 0; }

// The order decides: a stop signal outranks a refusal, that outranks the caller's verdict, and the
// result code comes last. A run with a completed result but SetCommandSucceeded(false) is
// therefore "failed". The result of "check" has codes of its own and is not looked up in
// ResultOutcome.
std::string CRunRecorder::Outcome() const
{
    if (StopSignal()) return "interrupted";
    if (refused_) return "refused";
    if (commandSucceeded_ >= 0) return commandSucceeded_ ? "completed" : "failed";
    if (record_.resultCode < 0) return "unknown";
    if (record_.command == "check") return record_.resultCode == CheckResultOk ? "ok" : "ng";
    return ResultOutcome(record_.resultCode);
}

// An End without a Begin does nothing, and an inner End only counts down: depth 2 becomes 1 and
// returns, 1 becomes 0 and closes the record.
void CRunRecorder::End(const CUpdateController& controller)
{
    if (depth_ == 0 || --depth_ > 0) return;
    TakeSettings(controller.State());
    const int64_t endMillis = outcomeShown_ ? outcomeMillis_ : WallClockMillis();
    const uint64_t endMicros = outcomeShown_ ? outcomeMicros_ : clock_.NowMicros();
    record_.ended = IsoUtcTime(endMillis);
    record_.seconds = double(endMicros - startMicros_) / 1e6;
    record_.outcome = Outcome();
    // A command can succeed without a completed result event, through the caller's verdict. Its
    // last target has to be closed here, or the next step would mark it failed.
    if (record_.outcome == "completed") FinishCurrent(lastMicros_);
    if (TargetRunRecord* target = RowOf(current_)) {
        target->outcome = record_.outcome == "interrupted" ? "interrupted" : "failed";
        target->seconds = double(lastMicros_ - currentStart_) / 1e6;
    }
    current_ = 0;
    Write();
}

// Records a command that was turned away before it ran, and only when no run is open. Begin has
// already written the record as not ended; the second Write replaces it under the same uid.
void CRunRecorder::Refuse(const std::string& command, const std::string& reason, const CUpdateController& controller)
{
    if (!history_ || depth_ > 0) return;
    Begin(command, controller);
    record_.errorText = HistoryText(reason);
    // The depth is reset by hand instead of through End(), which would work out the outcome and
    // the end time itself.
    depth_ = 0;
    record_.ended = record_.started;
    record_.outcome = "refused";
    Write();
}

void CRunRecorder::Write()
{
    if (history_) history_->Write(record_);
}
