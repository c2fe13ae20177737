// Automatic mode's outputs: this station's record of the shared station
// table, the error log, and the boxes of the automatic run.
#include <cstdio>

#include "app/updater_dlg.h"
#include "package/package_format.h"
#include "report/error_log.h"
#include "report/error_texts.h"

namespace {
constexpr const char* TableFailureCaption = "ｴﾗｰ";
constexpr const char* CreateMappingFailedText = "(CreateFileMapping)";
constexpr const char* MapViewFailedText = "(MapViewOfFile)";
}  // namespace

int CUpdaterDlg::OpenStationTable()
{
    // Only stations 1..20 have a record; after Quit nothing is written any more.
    if (!CStationTable::IsStation(state_.stationNumber) || stationTableClosed_) return 0;
    if (!stationTable_.HasMapping() && !stationTable_.CreateMapping()) {
        ShowStationBox(TableFailureCaption, CreateMappingFailedText);
        return 0;
    }
    if (!stationTable_.HasView() && !stationTable_.MapView()) {
        ShowStationBox(TableFailureCaption, MapViewFailedText);
        return 0;
    }
    stationTable_.ClearRecord(state_.stationNumber);
    return 1;
}

void CUpdaterDlg::CloseStationTable()
{
    stationTable_.Close();
    if (state_.automaticMode) stationTableClosed_ = true;
}

void CUpdaterDlg::StoreStationProgress(const char* statusText, const char* captionText, int percent)
{
    stationTable_.SetStatusText(state_.stationNumber, statusText);
    stationTable_.SetCaption(state_.stationNumber, captionText);
    stationTable_.SetProgress(state_.stationNumber, percent);
}

void CUpdaterDlg::StoreStationResult(const char* word) { stationTable_.SetStatusText(state_.stationNumber, word); }

void CUpdaterDlg::StoreStationError(const std::string& line)
{
    stationTable_.SetErrorText(state_.stationNumber, line.c_str());
}

int CUpdaterDlg::WriteErrorLog(const std::string& text, int targetId, int progress)
{
    std::string path;
    const int written = ::WriteErrorLog(
        state_.stationFolder, state_.stationNumber, TargetLabel(state_.package, targetId), text, progress,
        [this](const char* failure, const char* caption) { ShowStationBox(caption, failure); }, &path);
    if (written) state_.logFilePath = path;
    return written;
}

void CUpdaterDlg::ShowStationBox(const char* caption, const char* text)
{
    std::fprintf(stderr, "[%s] %s\n", caption, text);
    std::fflush(stderr);
}
