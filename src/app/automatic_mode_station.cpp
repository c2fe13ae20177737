// Automatic mode's outputs: this station's record of the shared station
// table, the error log, and the boxes of the automatic run.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/updater_dlg.h"
#include "package/package_format.h"
#include "package/station_run.h"
#include "report/error_codes.h"
#include "report/error_log.h"
#include "report/error_texts.h"
#include "report/result_texts.h"

namespace {
constexpr const char* TableFailureCaption = "ｴﾗｰ";
constexpr const char* CreateMappingFailedText = "(CreateFileMapping)";
const std::string StationRecordUnwrittenText =
    "The station record could not be written, the line does not see this run: ";
}  // namespace

int CUpdaterDlg::OpenStationTable()
{
    // Only stations 1..20 have a record; after Quit nothing is written any
    // more, nor into a table that was refused once.
    if (!CStationTable::IsStation(state_.stationNumber) || stationTableClosed_ || stationTableRefused_) return 0;
    if (!stationTable_.HasMapping() && !stationTable_.Open()) {
        if (stationTable_.Refusal().empty()) {
            // A failure of the system may pass: tried again at the next step, said once with its reason.
            const std::string text =
                std::string(CreateMappingFailedText) + "\n" + stationTable_.Name() + ": " + std::strerror(errno);
            if (text != stationTableFailure_) ShowStationBox(TableFailureCaption, text.c_str());
            stationTableFailure_ = text;
            return 0;
        }
        // Said once: the run goes on without a record, as it does without a broker.
        stationTableRefused_ = true;
        const int error = errno;
        ShowStationBox(TableFailureCaption,
                       (std::string(CreateMappingFailedText) + "\n" + stationTable_.Refusal()).c_str());
        // A full /dev/shm: the line sees no record at all, so the log says why;
        // the liveness beside the table (where it can be written) still shows
        // the run, with no record of its own.
        if (error == ENOSPC) {
            WriteNoteLog(StationRecordUnwrittenText + stationTable_.Refusal());
            [[maybe_unused]] const int begun = stationLiveness_.Begin(state_.stationNumber);
        }
        return 0;
    }
    if (!stationRecordStarted_) {
        // Once per run, not at every step: a reader then never meets an empty
        // record mid-run, and the error text stays until the run ends.
        stationRecordStarted_ = true;
        stationRecord_ = StationRecord{};
        if (!BeginStationRun(stationTable_, stationLiveness_, state_.stationNumber)) {
            const int error = errno;
            const std::string& refusal = stationLiveness_.Refusal();
            const std::string reason = refusal.empty() ? StationStatusName() + ": " + std::strerror(error) : refusal;
            ShowStationBox(TableFailureCaption, ("(station status " + reason + ")").c_str());
            if (error == ENOSPC) WriteNoteLog(StationRecordUnwrittenText + reason);
        }
    }
    return 1;
}

void CUpdaterDlg::CloseStationTable()
{
    stationTable_.Close();
    stationLiveness_.Close();
    if (state_.automaticMode) stationTableClosed_ = true;
}

// Each change is made to the record in memory and stored whole.
void CUpdaterDlg::StoreStationRecord()
{
    if (!stationTable_.HasMapping() || stationTable_.StoreRecord(state_.stationNumber, stationRecord_)) return;
    // The run's result stays as it is; that the line cannot see it is said once.
    if (stationRecordUnwritten_) return;
    stationRecordUnwritten_ = true;
    const std::string reason = stationTable_.Name() + ": " + std::strerror(errno);
    ShowStationBox(TableFailureCaption, (StationRecordUnwrittenText + reason).c_str());
    WriteNoteLog(StationRecordUnwrittenText + reason);
}

void CUpdaterDlg::StoreStationProgress(const char* statusText, const char* captionText, int percent)
{
    CopyField(stationRecord_.statusText, StatusTextSize, statusText);
    CopyField(stationRecord_.captionText, CaptionTextSize, captionText);
    SetProgressOf(stationRecord_, percent);
    StoreStationRecord();
}

void CUpdaterDlg::StoreStationResult(const char* word)
{
    CopyField(stationRecord_.statusText, StatusTextSize, word);
    StoreStationRecord();
}

void CUpdaterDlg::StoreStationError(const std::string& line)
{
    CopyField(stationRecord_.errorText, ErrorTextSize, line.c_str());
    StoreStationRecord();
}

void CUpdaterDlg::ReportStationFailure(const std::string& text, int targetId, int progress, const std::string& detail)
{
    stationFailureReported_ = true;
    StoreStationError(text);
    // Whoever watches the station's console learns what the line controller reads, and why.
    frontEnd_.Notice(AlertCaption, detail.empty() ? text : text + "\n" + detail);
    WriteErrorLog(text, targetId, progress);
}

namespace {

// The lines of a multi-line message joined by single blanks, for a record
// field and a log line that hold one line each.
std::string OneLine(const std::string& text)
{
    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string piece = text.substr(start, end - start);
        const size_t first = piece.find_first_not_of(' ');
        if (first != std::string::npos) {
            if (!out.empty()) out += ' ';
            out += piece.substr(first);
        }
        start = end + 1;
    }
    return out;
}

}  // namespace

std::string CUpdaterDlg::StationFailureText(int resultCode) const
{
    std::string text = OneLine(ResultText(resultCode, state_.productModelCode, state_.package.header.modelCode));
    const CTargetProtocol* engine = controller_.Engine();
    const std::string reason = engine ? engine->LinkError() : std::string();
    if (resultCode == ResultCommError && !reason.empty()) text += " (" + reason + ")";
    return text;
}

int CUpdaterDlg::WriteErrorLog(const std::string& text, int targetId, int progress)
{
    return WriteLogFile(text, targetId, progress, errorLogs_, noteLogs_);
}

void CUpdaterDlg::WriteNoteLog(const std::string& text)
{
    [[maybe_unused]] const int written = WriteLogFile(text, 1, 0, noteLogs_, errorLogs_);
}

int CUpdaterDlg::WriteLogFile(const std::string& text, int targetId, int progress, ErrorLogRun& run,
                              const ErrorLogRun& other)
{
    std::string path;
    const int written = ::WriteErrorLog(
        state_.stationFolder, state_.stationNumber, TargetLabel(state_.package, targetId), text, progress,
        [this, &path](const char* failure, const char* caption) {
            // The file and the system's reason on the line after the box's text.
            const std::string reason = std::strerror(errno);
            ShowStationBox(caption, (std::string(failure) + "\n" + path + ": " + reason).c_str());
        },
        &path, &run);
    if (written) state_.logFilePath = path;
    // A file this station did not write holds the log's own name.
    const std::string& taken = run.takenName;
    if (written && !taken.empty() &&
        std::find(other.written.begin(), other.written.end(), taken) == other.written.end())
        frontEnd_.Notice(AlertCaption, "The error log " + taken +
                                           " is a file this station did not write; this failure is logged in " + path +
                                           ".");
    return written;
}

void CUpdaterDlg::ShowStationBox(const char* caption, const char* text) { frontEnd_.Notice(caption, text); }

// The station record as a sink of the run events (automatic mode only).
void CUpdaterDlg::RecordRunEvent(const RunEvent& event)
{
    switch (event.kind) {
    case RunEventKind::Status:
    case RunEventKind::Progress:
    case RunEventKind::Warning:
        // A target left out is said on the console; the record follows the run's steps.
        if (event.activity == RunActivity::NotWritten) return;
        if (event.targetId != 0) stationTarget_ = event.targetId;
        OpenStationTable();
        WriteStationProgress(event);
        // The record's status text becomes the result; the warning stays beside it.
        if (event.kind == RunEventKind::Warning) StoreStationError(event.text);
        return;
    case RunEventKind::Report:
        // Stored and logged whatever alertQuiet says; nothing is shown.
        ReportStationFailure(
            AutomaticReportLine(state_.stationNumber, TargetLabelOf(event), StepText(event.step), event.text.c_str()),
            event.targetId, event.percent);
        return;
    case RunEventKind::Result:
        // A failed run that described nothing itself still leaves its reason,
        // before the record says ERROR.
        if (event.resultCode != ResultCompleted && stationUpdating_ && !stationFailureReported_)
            ReportStationFailure(StationFailureText(event.resultCode), stationTarget_ ? stationTarget_ : 1, 0);
        // The record before the liveness, as a reader pairs them (package/station_run.h).
        StoreStationResult(AutomaticResultWord(event.resultCode));
        stationLiveness_.End(event.resultCode);
        return;
    case RunEventKind::Alert: return;  // a box: shown, or written out at a station
    case RunEventKind::Transfer: return;  // the record keeps the step's percent, as the Status window does
    }
}

void CUpdaterDlg::KeepLoadMessage(const RunEvent& event)
{
    if (keepingLoadMessages_ && event.kind == RunEventKind::Alert)
        loadMessages_ += (loadMessages_.empty() ? "" : " ") + OneLine(event.text);
}
