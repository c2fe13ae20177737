// CUpdaterDlg: the main dialog and the update controller. It holds the
// controller state (in CUpdateController), the dialog model with every
// control, and the handlers of the operator's commands. It reaches the
// screen only through IFrontEnd.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/dialog_model.h"
#include "app/front_end.h"
#include "package/station_liveness.h"
#include "package/station_table.h"
#include "update/update_controller.h"

// Start-up choices a front end may make beyond the command line.
struct StartOptions {
    // Load this package through the Select button's path instead of the
    // default package; the default package is then not needed.
    std::string packagePath;
};

constexpr int DialogResultCancel = 2;

class CUpdaterDlg : public CUpdateController {
public:
    // arguments: the command-line arguments after the program name.
    CUpdaterDlg(IFrontEnd& frontEnd, IClock& clock, std::vector<std::string> arguments,
                StartOptions options = {});
    ~CUpdaterDlg() override;

    CDialogModel& Model() { return model_; }
    const CDialogModel& Model() const { return model_; }

    // ---- start-up ----
    bool OnInitDialog();
    void ParseCommandLine();
    void ResetState();
    void LoadDefaultPackage();

    // ---- data exchange: take copies the controls into the fields, put the
    // fields into the controls (and asks the front end to redraw) ----
    void UpdateData(bool take);
    void TakeControls() override { UpdateData(true); }
    void PutControls() { UpdateData(false); }

    // ---- commands ----
    // A click on a control, by control ID (the front end has already written
    // the new widget value into the model).
    void OnCommand(int id);
    void OnSysCommand(int command);
    // 1 when the key must bypass the dialog's own keyboard handling (Escape).
    int PreTranslateKey(int keyCode);
    void OnLinkTypeChanged();
    void OnSelectUpdateFile();
    // The Select button's path with a file already chosen (kestrune-cli --package).
    void SelectUpdateFile(const std::string& path);
    int ChoosePackageFile();
    void OnCheckCommunication();
    void OnUpdate();
    void Quit();
    void OnCancel();
    void OnOK() {}
    void ShowAboutBox();
    void DisableAllControls() override;
    void UpdateControlStates() override;
    void ShowTargetList();
    void ApplyPackageOptions();
    int LoadPackage();
    virtual void DeleteWorkFiles();

    // ---- progress ----
    void ShowProgress(uint8_t targetId, const char* text, int showBar, int percent) override;
    void OpenStatusWindow();
    void CloseStatusWindow() override;
    void PumpMessages() override;
    // The front end's Status window closed by itself (Enter or Escape).
    void OnStatusWindowClosed() { statusWindow_ = false; }
    bool StatusWindowOpen() const { return statusWindow_; }
    void WriteStationProgress(const char* text, uint8_t targetId, int percent);

    // ---- version list ----
    void ShowVersionList();
    const std::string& VersionListText() const { return versionListText_; }

    // ---- results and alerts ----
    void ReportResult(int resultCode) override;
    void ShowInfoMessage(const char* text) override;
    void ShowErrorMessage(const char* text) override;
    void ReportError(int targetId, int errorCode, int step, int progress) override;
    // LastTargetError of serialEngine, else networkEngine; 0xFF with neither.
    uint8_t LastTargetErrorCode() const;

    // ---- automatic mode (station table, update information, error log) ----
    virtual void PrepareStationPaths();
    virtual void RunAutomatic();
    int ReadUpdateInformation();
    int FindPackageFile();
    void ApplyUpdateInformation();
    virtual int OpenStationTable();
    virtual void CloseStationTable();
    // This station's record: the short step text (15), caption (31), percent.
    virtual void StoreStationProgress(const char* statusText, const char* captionText, int percent);
    // "SUCCESS" or "ERROR" into the record's statusText.
    virtual void StoreStationResult(const char* word);
    // A failure line into the record's errorText.
    virtual void StoreStationError(const std::string& line);
    virtual int WriteErrorLog(const std::string& text, int targetId, int progress);
    // A failure of the station that no ReportError described: the text goes
    // into the record's errorText and into the error log (target ID 1 where
    // no target is concerned). Every such failure of automatic mode comes here.
    void ReportStationFailure(const std::string& text, int targetId, int progress);
    // A box of the automatic run. No window is shown and nobody stands at a
    // production station to press OK: it goes to standard error and the run goes on.
    virtual void ShowStationBox(const char* caption, const char* text);

    // ---- what the front ends look at afterwards ----
    bool Ended() const { return ended_; }
    int EndResult() const { return endResult_; }
    // The last ReportResult code, -1 when none was reported.
    int LastResultCode() const { return lastResultCode_; }
    const std::string& LastAlertText() const { return lastAlertText_; }
    AlertIcon LastAlertIcon() const { return lastAlertIcon_; }
    // The command line named a station outside 01..20; nothing was started.
    bool StationRefused() const { return stationRefused_; }

protected:
    IFrontEnd& FrontEnd() { return frontEnd_; }
    void EndDialog(int result);
    void Alert(const char* text, AlertIcon icon);

private:
    void PutFields();
    void TakeFields();
    // Port and baud lists for RS-232C, address and port edit for ETHERNET, none for any other link.
    void EnableLinkSettings();
    void SelectPackage(const std::string* chosenPath);
    // The chosen-file branch of ChoosePackageFile: reset, take the full path; 1.
    int UsePackageFile(const std::string& path);
    // The Status window's line for a progress text ("03/05 [MAIN] Erasing...").
    std::string StatusDisplayText(uint8_t targetId, const char* text) const;
    // The update run of automatic mode, and what its result means for the station.
    void RunStationUpdate();
    // The text of a failed run's result for the record and the log: the model
    // message on one line, a link's reason beside "Communication error!".
    std::string StationFailureText(int resultCode) const;

    IFrontEnd& frontEnd_;
    std::vector<std::string> arguments_;
    StartOptions options_;
    CDialogModel model_;
    bool statusWindow_ = false;
    std::string versionListText_;  // the embedded version dialog's text
    bool ended_ = false;
    int endResult_ = 0;
    int lastResultCode_ = -1;
    std::string lastAlertText_;
    AlertIcon lastAlertIcon_ = AlertIcon::Information;
    bool stationRefused_ = false;
    // Automatic mode: the shared station table, closed for good by Quit.
    CStationTable stationTable_;
    bool stationTableClosed_ = false;
    bool automaticRun_ = false;
    // The record as this station last stored it; every change is stored whole.
    StationRecord stationRecord_{};
    bool stationRecordStarted_ = false;  // cleared once, at the run's first step
    CStationLiveness stationLiveness_;
    // During the update run: its failures described so far, and the last target its progress named.
    bool stationUpdating_ = false;
    bool stationFailureReported_ = false;
    uint8_t stationTarget_ = 0;
};
