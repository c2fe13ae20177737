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
    if (state_.automaticMode) {
        // A link that would not open is named in the station's result line;
        // any other reason (a line that never answered, a module's server
        // that refused) is told on its console, where the failure is.
        const CTargetProtocol* engine = controller_.Engine();
        if (!engine || engine->LinkError() != reason) frontEnd_.Notice(AlertCaption, reason);
        return;
    }
    frontEnd_.ShowLinkFailure(reason);
    // The window and the terminal show it beside the status; a further sink
    // (the JSON writer) gets it as a status event of its own.
    RunEvent event = StatusEvent(0, RunActivity::LinkFailure, reason);
    event.micros = Clock().NowMicros();
    for (IRunEventSink* sink : extraSinks_) sink->OnRunEvent(event);
}

uint8_t CUpdaterDlg::LastTargetErrorCode() const
{
    const CTargetProtocol* engine = controller_.Engine();
    return engine ? engine->LastTargetError() : uint8_t(0xFF);
}
