// The run events' way to their sinks, and the Status window as one of them:
// the status line in operator mode, the terminal's line in automatic mode.
#include "app/station_progress.h"
#include "app/updater_dlg.h"
#include "report/error_codes.h"
#include "report/error_texts.h"
#include "report/result_texts.h"

bool CUpdaterDlg::PassesQuietFilter(const RunEvent& event) const
{
    const bool automatic = state_.automaticMode != 0;
    switch (event.kind) {
    case RunEventKind::Status:
    case RunEventKind::Progress:
    case RunEventKind::Warning:
    case RunEventKind::Transfer:
        // A station always records its steps.
        return automatic || !state_.statusQuiet;
    case RunEventKind::Report:
    case RunEventKind::Result:
        // A station stores and logs them whatever alertQuiet says.
        return automatic || !state_.alertQuiet;
    case RunEventKind::Alert: return !state_.alertQuiet;
    }
    return false;
}

void CUpdaterDlg::PublishRunEvent(const RunEvent& event)
{
    // The history keeps what the quiet filter holds back from the operator.
    recorder_.OnRunEvent(event, controller_);
    // A station's load messages are its reason, though no box shows them.
    KeepLoadMessage(event);
    if (!PassesQuietFilter(event)) return;
    // The record first: a result's reason is stored before the terminal shows it.
    if (state_.automaticMode) RecordRunEvent(event);
    ShowRunEvent(event);
    for (IRunEventSink* sink : extraSinks_) sink->OnRunEvent(event);
}

void CUpdaterDlg::ShowRunEvent(const RunEvent& event)
{
    switch (event.kind) {
    case RunEventKind::Status:
    case RunEventKind::Progress:
    case RunEventKind::Warning:
        if (state_.automaticMode) {
            // No window, but a terminal still sees the lines an operator would.
            frontEnd_.ShowStatus(StatusLineOf(event), event.barShown, event.percent);
            return;
        }
        OpenStatusWindow();
        // SetStatus on the Status window, then the same restricted pump.
        frontEnd_.ShowStatus(StatusLineOf(event), event.barShown, event.percent);
        PumpMessages();
        return;
    case RunEventKind::Report:
        if (state_.automaticMode) return;  // the record and the log hold it
        if (event.errorCode == ErrNone)
            Alert(event.text.c_str(), AlertIcon::Stop);
        else
            Alert(OperatorReportMessage(TargetLabelOf(event), StepText(event.step), event.text.c_str()).c_str(),
                  AlertIcon::Stop);
        return;
    case RunEventKind::Alert: Alert(event.text.c_str(), event.stop ? AlertIcon::Stop : AlertIcon::Information); return;
    case RunEventKind::Transfer: return;  // byte counts are for the sinks; the window shows the step's bar
    case RunEventKind::Result: {
        const bool repeated = event.resultCode == lastResultCode_;
        lastResultCode_ = event.resultCode;
        if (state_.automaticMode) {
            // The file-failure path reports its result twice; it is shown once.
            if (!repeated) frontEnd_.Notice(AlertCaption, event.text);
            return;
        }
        // A refusal has had its box already; nothing ran that could have failed.
        if (event.refused) return;
        Alert(event.text.c_str(), event.stop ? AlertIcon::Stop : AlertIcon::Information);
        return;
    }
    }
}

void CUpdaterDlg::OpenStatusWindow()
{
    if (statusWindow_) return;
    frontEnd_.OpenStatus();
    statusWindow_ = true;
}

void CUpdaterDlg::CloseStatusWindow()
{
    if (!statusWindow_) return;
    frontEnd_.CloseStatus();
    statusWindow_ = false;
}

void CUpdaterDlg::PumpMessages() { frontEnd_.PumpMessages(); }

void CUpdaterDlg::WriteStationProgress(const RunEvent& event)
{
    const std::string step = StationStepText(event);
    const std::string caption = StationCaption(event);
    if (state_.automaticMode != 1) return;
    // The record holds 15 characters of step text and 31 of caption.
    StoreStationProgress(step.substr(0, 15).c_str(), caption.substr(0, 31).c_str(), event.percent);
}
