// The end of every operation and every failure, as the operator sees them:
// Status window closed, one beep, a modal box with the system's caption.
// In automatic mode results and failures go to the station record instead.
#include "app/updater_dlg.h"
#include "package/package_format.h"
#include "report/error_codes.h"
#include "report/error_texts.h"
#include "report/result_texts.h"

namespace {
constexpr int BeepHz = 442;
constexpr int BeepMs = 100;
}  // namespace

void CUpdaterDlg::Alert(const char* text, AlertIcon icon)
{
    if (state_.alertQuiet) return;
    CloseStatusWindow();
    frontEnd_.Beep(BeepHz, BeepMs);
    lastAlertText_ = text;
    lastAlertIcon_ = icon;
    if (automaticRun_) {
        ShowStationBox(AlertCaption, text);
        return;
    }
    frontEnd_.Alert(AlertCaption, text, icon);
}

void CUpdaterDlg::LinkOpenFailed(const std::string& reason)
{
    lastLinkFailure_ = reason;
    // A station tells it in its record; only the operator's display is served here.
    if (state_.automaticMode) return;
    frontEnd_.ShowLinkFailure(reason);
}

void CUpdaterDlg::ShowInfoMessage(const char* text) { Alert(text, AlertIcon::Information); }

void CUpdaterDlg::ShowErrorMessage(const char* text) { Alert(text, AlertIcon::Stop); }

void CUpdaterDlg::ReportResult(int resultCode)
{
    const bool repeated = resultCode == lastResultCode_;
    lastResultCode_ = resultCode;
    const std::string text = ResultText(resultCode, state_.productModelCode, state_.package.header.modelCode);
    if (state_.automaticMode) {
        // A failed run that described nothing itself still leaves its reason,
        // before the record says ERROR.
        if (resultCode != ResultCompleted && stationUpdating_ && !stationFailureReported_)
            ReportStationFailure(StationFailureText(resultCode), stationTarget_ ? stationTarget_ : 1, 0);
        StoreStationResult(AutomaticResultWord(resultCode));
        stationLiveness_.End(resultCode);
        // The file-failure path reports its result twice; it is shown once.
        if (!repeated) frontEnd_.Notice(AlertCaption, text);
        return;
    }
    if (resultCode == ResultCompleted)
        ShowInfoMessage(text.c_str());
    else
        ShowErrorMessage(text.c_str());
}

uint8_t CUpdaterDlg::LastTargetErrorCode() const
{
    if (serialEngine) return serialEngine->LastTargetError();
    if (networkEngine) return networkEngine->LastTargetError();
    return 0xFF;
}

void CUpdaterDlg::ReportError(int targetId, int errorCode, int step, int progress)
{
    if (uint8_t(errorCode) == ErrNone) return;

    const std::string label = TargetLabel(state_.package, targetId);
    const char* stepText = StepText(step);
    const char* errorText = uint8_t(errorCode) == ErrTarget ? TargetErrorText(LastTargetErrorCode())
                                                             : ErrorText(uint8_t(errorCode));

    if (state_.automaticMode) {
        // Stored and logged whatever alertQuiet says; nothing is shown.
        const std::string line = AutomaticReportLine(state_.stationNumber, label, stepText, errorText);
        stationFailureReported_ = true;
        StoreStationError(line);
        WriteErrorLog(line, targetId, progress);
        return;
    }

    const std::string message = OperatorReportMessage(label, stepText, errorText);
    Alert(message.c_str(), AlertIcon::Stop);
}

void CUpdaterDlg::ReportRunProblem(const char* text)
{
    if (state_.automaticMode) {
        // Recorded and logged like a failure of target 01's step; other stations go on.
        const std::string line =
            AutomaticReportLine(state_.stationNumber, TargetLabel(state_.package, 1), StepText(0), text);
        ReportStationFailure(line, 1, 0);
        return;
    }
    ShowErrorMessage(text);
}

void CUpdaterDlg::ReportInterrupted()
{
    if (state_.automaticMode) {
        ReportRunProblem(InterruptedText);
        return;
    }
    const std::string text = std::string(InterruptedText) + " while: " + lastActivity_ +
                             "\nThe product may be left in update mode: run the update again, or switch it off and on.";
    ShowErrorMessage(text.c_str());
}

void CUpdaterDlg::ReportRunWarning(const char* text)
{
    ShowProgress(0, text, 0, 0);
    // The record's status text becomes the result; the warning stays beside it.
    if (state_.automaticMode) StoreStationError(text);
}
