// Automatic mode's part of the controller: station paths, the automatic run,
// the shared station table and the error log. Until automatic mode is built
// these do nothing, so operator mode runs without them.
#include "app/updater_dlg.h"

void CUpdaterDlg::PrepareStationPaths() {}

void CUpdaterDlg::RunAutomatic() {}

int CUpdaterDlg::OpenStationTable() { return 0; }

void CUpdaterDlg::CloseStationTable() {}

// Writes only while the table is mapped (never after CloseStationTable).
void CUpdaterDlg::StoreStationProgress(const char*, const char*, int) {}

void CUpdaterDlg::StoreStationResult(const char*) {}

void CUpdaterDlg::StoreStationError(const std::string&) {}

int CUpdaterDlg::WriteErrorLog(const std::string&, int, int) { return 0; }
