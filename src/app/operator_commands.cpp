// The handlers of the operator's commands and the ways the dialog ends.
#include <filesystem>

#include "app/updater_dlg.h"
#include "app/updater_texts.h"
#include "platform/utf8_path.h"
#include "report/error_codes.h"
#include "platform/file_system.h"
#include "report/result_texts.h"

void CUpdaterDlg::OnCommand(int id)
{
    using namespace ControlId;
    switch (id) {
    case RadioRs232c:
    case RadioEthernet:
    case RadioIeee1394: OnLinkTypeChanged(); break;
    case RadioAll:
    case RadioSelect: ShowTargetList(); break;
    case SelectButton: OnSelectUpdateFile(); break;
    case CheckCommButton: OnCheckCommunication(); break;
    case CheckVersionButton: ShowVersionList(); break;
    case UpdateButton: OnUpdate(); break;
    case QuitButton: Quit(); break;
    case Ok: OnOK(); break;
    case Cancel: OnCancel(); break;
    // Unlisted ids are ignored without a message.
    default: break;
    }
}

void CUpdaterDlg::OnSysCommand(int command)
{
    if (command == AboutCommand) ShowAboutBox();
}

int CUpdaterDlg::PreTranslateKey(int keyCode)
{
    // Escape (27) must never reach the dialog's keyboard handling, which would close it.
    return keyCode == 27 ? 1 : 0;
}

void CUpdaterDlg::ShowAboutBox() { frontEnd_.ShowAbout(UpdaterText::AboutCaption, UpdaterText::AboutText); }

void CUpdaterDlg::OnLinkTypeChanged()
{
    TakeControls();
    EnableLinkSettings();
    PutControls();
    ShowTargetList();
}

void CUpdaterDlg::OnSelectUpdateFile() { SelectPackage(nullptr); }

void CUpdaterDlg::SelectUpdateFile(const std::string& path) { SelectPackage(&path); }

// A null chosenPath means that the operator is asked; otherwise the given path is used without a
// dialog.
void CUpdaterDlg::SelectPackage(const std::string* chosenPath)
{
    DisableAllControls();
    const int chosen = chosenPath ? UsePackageFile(*chosenPath) : ChoosePackageFile();
    if (chosen == 1 && LoadPackage() == 1) {
        ShowTargetList();
        ApplyPackageOptions();
    }
    // Reached on success, cancel and failed load alike, because the controls were disabled above
    // and would otherwise stay so.
    UpdateControlStates();
    frontEnd_.FocusControl(ControlId::SelectButton);
}

int CUpdaterDlg::ChoosePackageFile()
{
    const std::string folder = CurrentFolder();
    const std::string chosen = frontEnd_.ChooseFile(UpdaterText::ChooseFileTitle, UpdaterText::ChooseFileFilter,
                                                    UpdaterText::ChooseFilePattern, folder.c_str());
    // An empty name means that nothing was chosen. Returning before UsePackageFile leaves out its
    // ResetState, so a cancelled dialog does not discard the current state.
    if (chosen.empty()) return 0;
    return UsePackageFile(chosen);
}

int CUpdaterDlg::UsePackageFile(const std::string& path)
{
    ResetState();
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(PathOfUtf8(path), error);
    state_.packagePath = error ? path : Utf8OfPath(full);
    PutControls();
    frontEnd_.SelectEditText(ControlId::PackagePathEdit);
    return 1;
}

void CUpdaterDlg::OnCheckCommunication()
{
    TakeControls();
    // For other link types nothing is checked, and the return comes before Begin, so no record is
    // started either.
    if (state_.linkType != LinkRS232C && state_.linkType != LinkEthernet) return;
    recorder_.Begin("check", controller_);
    controller_.CheckCommunication();
    recorder_.End(controller_);
}

void CUpdaterDlg::OnUpdate()
{
    // Both counters start again for each update. With targets 0 and 2 selected, targetsSelected
    // becomes 2.
    state_.targetsDone = 0;
    state_.targetsSelected = 0;
    TakeControls();
    for (int r = 0; r < MaxTargets; ++r)
        if (state_.targetSelected[r]) ++state_.targetsSelected;
    recorder_.Begin("update", controller_);
    // Having no target is reported whatever the link type. Begin and End enclose all cases, so an
    // update that does not run is recorded too.
    if (state_.targetsSelected == 0)
        ReportResult(ResultNoTarget);
    else if (state_.linkType == LinkRS232C || state_.linkType == LinkEthernet)
        controller_.RunUpdate();
    recorder_.End(controller_);
}

void CUpdaterDlg::OnRestoreParameters(bool toAnotherLink)
{
    TakeControls();
    const std::string elsewhere = controller_.KeptBlockElsewhere();
    // The question comes only when KeptBlockElsewhere names something and the caller has not
    // already agreed. A refusal does not end the command: the restore still runs, with
    // toAnotherLink false.
    if (!elsewhere.empty() && !toAnotherLink)
        toAnotherLink = frontEnd_.Confirm(AlertCaption, UpdaterText::RestoreElsewhereQuestion(elsewhere));
    recorder_.Begin("restore-parameters", controller_);
    // Success has to be told to the recorder before End closes the record; any result but 1 counts
    // as failure.
    recorder_.SetCommandSucceeded(controller_.RestoreKeptParameters(toAnotherLink) == 1);
    recorder_.End(controller_);
    UpdateControlStates();
}

void CUpdaterDlg::OnDiscardParameters()
{
    // The controls stay disabled while the command runs, and UpdateControlStates brings them back
    // whether or not it succeeded.
    DisableAllControls();
    recorder_.Begin("discard-parameters", controller_);
    recorder_.SetCommandSucceeded(controller_.DiscardKeptParameters() == 1);
    recorder_.End(controller_);
    UpdateControlStates();
}

void CUpdaterDlg::Quit()
{
    CloseStatusWindow();
    frontEnd_.ShowWaitCursor();
    controller_.ReleaseEngines();
    CloseStationTable();
    // Deleting the work files is what sets this way out apart from OnCancel. Both end the dialog
    // with DialogResultCancel, so the result does not tell which was used.
    DeleteWorkFiles();
    clock_.SleepMillis(1500);
    EndDialog(DialogResultCancel);
}

void CUpdaterDlg::OnCancel()
{
    // The window's close command: like Quit, but the unpacked images and the
    // parameter file stay in the work folder.
    CloseStatusWindow();
    frontEnd_.ShowWaitCursor();
    controller_.ReleaseEngines();
    clock_.SleepMillis(1500);
    EndDialog(DialogResultCancel);
}
