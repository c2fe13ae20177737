// Placeholders until the update sequences land: every sequence fails.
#include "report/error_codes.h"
#include "update/update_controller.h"

// Shows the failure without opening a link, so the message says nothing about whether the product
// answers.
void CUpdateController::CheckCommunication() { ShowErrorMessage("Communication check NG!"); }
// Reports the failed result straight away: none of the steps below is called, so no target is
// written.
void CUpdateController::RunUpdate() { ReportResult(ResultFailed); }
int CUpdateController::PrepareUpdateMode() { return 0; }
int CUpdateController::ConnectMainTarget() { return 0; }
int CUpdateController::ReadProductInfo() { return 0; }
int CUpdateController::RebootNormal() { return 0; }
int CUpdateController::RebootInitialize() { return 0; }
// Here false is no failure code: it says that the versions differ.
bool CUpdateController::IsSameVersion(int) const { return false; }
int CUpdateController::UpdateTargets() { return 0; }
int CUpdateController::SwitchToTarget(uint8_t, uint8_t) { return 0; }
int CUpdateController::SetTargetBaudRate(uint8_t) { return 0; }
int CUpdateController::PostWriteCheck(int, uint8_t*) { return 0; }
int CUpdateController::VerifyByReadBack(int, uint8_t*) { return 0; }
int CUpdateController::CheckSumOnTarget(int) { return 0; }
int CUpdateController::CheckTargetOk(int) { return 0; }
int CUpdateController::BackupParameters() { return 0; }
int CUpdateController::RestoreParameters() { return 0; }
// Buffer and length are left as they were, so a caller must check for 0 before using either.
int CUpdateController::ReadParameterFile(uint8_t*, uint32_t*) { return 0; }
