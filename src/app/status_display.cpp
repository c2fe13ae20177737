// Progress texts: the Status window in operator mode, this station's record
// in automatic mode.
#include <cstdio>

#include "app/station_progress.h"
#include "app/updater_dlg.h"
#include "package/package_format.h"
#include "report/error_texts.h"

std::string CUpdaterDlg::StatusDisplayText(uint8_t targetId, const char* text) const
{
    if (targetId == 0) return text;
    const uint8_t row = state_.package.RowOf(targetId);
    const std::string body = text;
    char prefix[64];
    if (row == NoRow)
        std::snprintf(prefix, sizeof prefix, "[ID:%02d] ", targetId);
    else if (body.rfind("Switc", 0) == 0)
        std::snprintf(prefix, sizeof prefix, "%02d/%02d ", state_.targetsDone, state_.targetsSelected);
    else
        std::snprintf(prefix, sizeof prefix, "%02d/%02d [%s] ", state_.targetsDone, state_.targetsSelected,
                      state_.package.targets[row].name.c_str());
    return prefix + body;
}

void CUpdaterDlg::ShowProgress(uint8_t targetId, const char* text, int showBar, int percent)
{
    // What a stopped run was doing: the last text before the stop.
    if (!StopRequested())
        lastActivity_ = targetId == 0 ? std::string(text) : "[" + TargetLabel(state_.package, targetId) + "] " + text;
    if (state_.automaticMode) {
        if (targetId != 0) stationTarget_ = targetId;
        OpenStationTable();
        WriteStationProgress(text, targetId, percent);
        // No window, but a terminal still sees the lines an operator would.
        frontEnd_.ShowStatus(StatusDisplayText(targetId, text), showBar == 1, percent);
        return;
    }
    if (state_.statusQuiet) return;

    OpenStatusWindow();
    // SetStatus on the Status window, then the same restricted pump.
    frontEnd_.ShowStatus(StatusDisplayText(targetId, text), showBar == 1, percent);
    PumpMessages();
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

void CUpdaterDlg::WriteStationProgress(const char* text, uint8_t targetId, int percent)
{
    const std::string step = StationShortForm(text);
    const std::string caption =
        StationCaption(state_.package, targetId, text, state_.targetsDone, state_.targetsSelected);
    if (state_.automaticMode != 1) return;
    // The record holds 15 characters of step text and 31 of caption.
    StoreStationProgress(step.substr(0, 15).c_str(), caption.substr(0, 31).c_str(), percent);
}
