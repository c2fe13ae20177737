// CUpdaterDlg: the main dialog. It holds the update controller (the
// sequences and their state), the dialog model with every control, and the
// handlers of the operator's commands, and it is the controller's hooks: the
// sinks of its run events, the pump and the controls. It reaches the screen
// only through IFrontEnd.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/dialog_model.h"
#include "app/front_end.h"
#include "app/run_recorder.h"
#include "package/station_liveness.h"
#include "package/station_table.h"
#include "platform/folder_lock.h"
#include "report/error_log.h"
#include "update/update_controller.h"
#include "update/update_hooks.h"

// A Port list entry after COM1..COM8: a serial device by its path.
struct PortChoice {
    std::string device;  // what is opened: /dev/ttyUSB0, a by-id link, a pseudo-terminal
    std::string label;   // what the list shows: the device and what it is
};

// Start-up choices a front end may make beyond the command line.
struct StartOptions {
    // Load this package through the Select button's path instead of the
    // default package; the default package is then not needed.
    std::string packagePath;
    // Load no package at all (the kept parameter block's commands need none);
    // every link stays allowed.
    bool withoutPackage = false;
    // Listed after COM1..COM8 (DetectedPortChoices() for the machine's own).
    std::vector<PortChoice> detectedPorts;
    // Refuse every package when there are no trusted keys (instead of
    // loading unchecked).
    bool requireSignature = false;
    // Say when packages load unverified (no trusted keys); a command that
    // writes nothing can leave it out.
    bool signatureNotice = true;
    // Sinks of the run events beside the window and the station record
    // (the JSON writer), from the first event of the start-up on.
    std::vector<IRunEventSink*> runEventSinks;
    // The run history: every command's record goes there (null: none is kept).
    IRunHistory* runHistory = nullptr;
    // Every byte of the links of every command, from the start (null: no
    // trace); it must outlive the dialog.
    ILinkTrace* linkTrace = nullptr;
    // Who runs the dialog, and the command a refused start is recorded as.
    std::string programName = "kestrune";
    std::string commandName;
};

// The serial ports of this machine as Port list entries.
std::vector<PortChoice> DetectedPortChoices();

constexpr int DialogResultCancel = 2;

// Results: the operations that return int return 1 for success and 0 for
// failure (the failure has been shown or recorded); the commands return
// nothing and end with their alert or the station record.
class CUpdaterDlg : public IUpdateHooks {
public:
    // arguments: the command-line arguments after the program name.
    CUpdaterDlg(IFrontEnd& frontEnd, IClock& clock, std::vector<std::string> arguments, StartOptions options = {});
    ~CUpdaterDlg() override;

    CDialogModel& Model() { return model_; }
    const CDialogModel& Model() const { return model_; }

    // ---- the update controller ----
    CUpdateController& Controller() { return controller_; }
    const CUpdateController& Controller() const { return controller_; }
    ControllerState& State() { return controller_.State(); }
    const ControllerState& State() const { return controller_.State(); }
    IClock& Clock() { return controller_.Clock(); }
    // What the operator is told outside the sequences, through the controller
    // so that every event is completed the same way.
    void ShowProgress(uint8_t targetId, RunActivity activity, const char* text, int showBar, int percent)
    {
        controller_.ShowProgress(targetId, activity, text, showBar, percent);
    }
    void ReportError(int targetId, int errorCode, int step, int progress)
    {
        controller_.ReportError(targetId, errorCode, step, progress);
    }
    void ShowInfoMessage(const char* text) { controller_.ShowInfoMessage(text); }
    void ShowErrorMessage(const char* text) { controller_.ShowErrorMessage(text); }
    void ReportResult(int resultCode) { controller_.ReportResult(resultCode); }
    void WaitSeconds(unsigned n) { controller_.WaitSeconds(n); }
    bool KeptBlockRefused() const { return controller_.KeptBlockRefused(); }
    void SetLinkTrace(ILinkTrace* trace) { controller_.SetLinkTrace(trace); }

    // ---- start-up ----
    bool OnInitDialog();
    void ParseCommandLine();
    void ResetState();
    // What ResetState and the automatic run's ApplyUpdateInformation both
    // clear before a package is loaded: the package's choices (starting from
    // this check mode), its rows' boxes, Skip, Backup and Update disabled,
    // the package data and the run's counts.
    void ForgetPackage(int startCheckMode);
    void LoadDefaultPackage();

    // ---- data exchange: take copies the controls into the fields, put the
    // fields into the controls (and asks the front end to redraw) ----
    void UpdateData(bool take);
    void TakeControls() override { UpdateData(true); }
    void PutControls() { UpdateData(false); }

    // Selects the Port list entry of a device path, adding the entry when the
    // list has none for it (a pseudo-terminal, a by-id link). Its index.
    int SelectSerialDevice(const std::string& device);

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
    [[nodiscard]] int ChoosePackageFile();
    void OnCheckCommunication();
    void OnUpdate();
    // The kept parameter block's buttons: write it back, or move it aside.
    // A restore over another link or to another address than the block was
    // read from asks the operator first (IFrontEnd::Confirm, default No) and
    // is refused, naming both, unless the answer is Yes or toAnotherLink
    // already says it is the same unit (kestrune-cli --to-another-link).
    void OnRestoreParameters(bool toAnotherLink = false);
    void OnDiscardParameters();
    void Quit();
    void OnCancel();
    void OnOK() {}
    void ShowAboutBox();
    void DisableAllControls() override;
    void UpdateControlStates() override;
    void ShowTargetList();
    void ApplyPackageOptions();
    [[nodiscard]] int LoadPackage();
    virtual void DeleteWorkFiles();

    // ---- run events ----
    // The quiet filter, then the sinks: the station record (automatic mode),
    // the Status window and the boxes, and every sink a front end added.
    void PublishRunEvent(const RunEvent& event) override;
    // A further sink (the JSON writer); it must outlive the dialog's runs.
    void AddRunEventSink(IRunEventSink* sink) { extraSinks_.push_back(sink); }
    // statusQuiet and alertQuiet: whether an event reaches the sinks.
    bool PassesQuietFilter(const RunEvent& event) const;

    // ---- progress ----
    void OpenStatusWindow();
    void CloseStatusWindow() override;
    void PumpMessages() override;
    // The same pump: the Status window's Stop and its question answer at once.
    void WhileWaiting() override { PumpMessages(); }
    void LinkOpenFailed(const std::string& reason) override;
    // The reason of the last link that would not open, empty when none did.
    const std::string& LastLinkFailure() const { return lastLinkFailure_; }
    // The front end's Status window closed by itself (Enter or Escape).
    void OnStatusWindowClosed() { statusWindow_ = false; }
    bool StatusWindowOpen() const { return statusWindow_; }
    // The station record's step text, caption and percent of a status event.
    void WriteStationProgress(const RunEvent& event);

    // ---- version list ----
    void ShowVersionList();
    const std::string& VersionListText() const { return versionListText_; }
    // The product's versions over the chosen link (the button beside Check
    // Version; kestrune-cli versions --product): asked, then shown through
    // IFrontEnd::ShowProductVersions. 1 when the product answered.
    int OnProductVersions();
    const ProductVersions& LastProductVersions() const { return productVersions_; }

    // ---- results and alerts ----
    // LastTargetError of the controller's current engine; 0xFF with none.
    uint8_t LastTargetErrorCode() const;

    // ---- automatic mode (station table, update information, error log) ----
    virtual void PrepareStationPaths();
    virtual void RunAutomatic();
    [[nodiscard]] int ReadUpdateInformation();
    [[nodiscard]] int FindPackageFile();
    void ApplyUpdateInformation();
    [[nodiscard]] virtual int OpenStationTable();
    virtual void CloseStationTable();
    // This station's record: the short step text (15), caption (31), percent.
    virtual void StoreStationProgress(const char* statusText, const char* captionText, int percent);
    // "SUCCESS" or "ERROR" into the record's statusText.
    virtual void StoreStationResult(const char* word);
    // A failure line into the record's errorText.
    virtual void StoreStationError(const std::string& line);
    // The record as it is now into the table; a store that fails is said once.
    void StoreStationRecord();
    [[nodiscard]] virtual int WriteErrorLog(const std::string& text, int targetId, int progress);
    // A log of something the line must know that is no failure of the run.
    void WriteNoteLog(const std::string& text);
    [[nodiscard]] int WriteLogFile(const std::string& text, int targetId, int progress, ErrorLogRun& run,
                                   const ErrorLogRun& other);
    // A failure of the station that no ReportError described: the text goes
    // into the record's errorText and into the error log (target ID 1 where
    // no target is concerned). Every such failure of automatic mode comes here.
    // The console (stdout of kestrune-cli /NN, stderr of kestrune /NN) gets
    // the same text, with detail on the line after it: the path and the
    // system's reason, or the line of a file at fault.
    void ReportStationFailure(const std::string& text, int targetId, int progress, const std::string& detail = {});
    // A box of the automatic run. No window is shown and nobody stands at a
    // production station to press OK: it goes to standard error and the run goes on.
    virtual void ShowStationBox(const char* caption, const char* text);

    // ---- what the front ends look at afterwards ----
    const CRunRecorder& Recorder() const { return recorder_; }
    bool Ended() const { return ended_; }
    int EndResult() const { return endResult_; }
    // The code of the last Result event (ReportResult, or the check's 0 OK
    // and 1 NG), -1 when none came.
    int LastResultCode() const { return lastResultCode_; }
    const std::string& LastAlertText() const { return lastAlertText_; }
    AlertIcon LastAlertIcon() const { return lastAlertIcon_; }
    // The command line named a station outside 01..20; nothing was started.
    bool StationRefused() const { return stationRefused_; }
    // Another process holds this process's folder; nothing was loaded or deleted.
    bool FolderRefused() const { return folderRefused_; }

    // The folder this process keeps to itself: an automatic station's folder,
    // else the work folder.
    std::string ProcessFolder() const;
    // Locks ProcessFolder() for the life of the dialog. 1 when this process may
    // go on (the lock taken, or no lock file can be made where nothing could be
    // written anyway); 0 when another process holds it, after telling so.
    [[nodiscard]] int LockProcessFolder();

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
    // The sinks: the Status window and the boxes, and the station record.
    void ShowRunEvent(const RunEvent& event);
    void RecordRunEvent(const RunEvent& event);
    // "/03": the command line of this station.
    std::string StationArgument() const;
    // The update run of automatic mode, and what its result means for the station.
    void RunStationUpdate();
    // The text of a failed run's result for the record and the log: the model
    // message on one line, a link's reason beside "Communication error!".
    std::string StationFailureText(int resultCode) const;

    CUpdateController controller_;
    // The controller's state and clock, which the controls and commands use throughout.
    ControllerState& state_;
    IClock& clock_;
    IFrontEnd& frontEnd_;
    std::vector<std::string> arguments_;
    StartOptions options_;
    CDialogModel model_;
    bool statusWindow_ = false;
    std::string versionListText_;  // the embedded version dialog's text
    ProductVersions productVersions_;
    std::vector<IRunEventSink*> extraSinks_;
    std::vector<std::string> portDevices_;  // the device of each Port list entry past COM8
    std::string lastLinkFailure_;
    bool ended_ = false;
    int endResult_ = 0;
    int lastResultCode_ = -1;
    std::string lastAlertText_;
    AlertIcon lastAlertIcon_ = AlertIcon::Information;
    bool stationRefused_ = false;
    bool folderRefused_ = false;
    CFolderLock folderLock_;
    // Automatic mode: the shared station table, closed for good by Quit.
    CStationTable stationTable_;
    bool stationTableClosed_ = false;
    bool stationTableRefused_ = false;  // an object unfit to hold it: the run goes on without
    std::string stationTableFailure_;   // the last failure of the system said, so it is said once
    bool automaticRun_ = false;
    // The record as this station last stored it; every change is stored whole.
    StationRecord stationRecord_{};
    bool stationRecordStarted_ = false;  // cleared once, at the run's first step
    bool stationRecordUnwritten_ = false;  // a store failed, and that has been said
    CStationLiveness stationLiveness_;
    // The run history's record of the command under way.
    CRunRecorder recorder_;
    // During the update run: its failures described so far, and the last target its progress named.
    bool stationUpdating_ = false;
    bool stationFailureReported_ = false;
    std::string stationProblem_;  // why the update information or the package was not found
    // While a station loads its package: the loader's messages, which no
    // box shows there, to say why it does not load.
    bool keepingLoadMessages_ = false;
    std::string loadMessages_;
    void KeepLoadMessage(const RunEvent& event);
    uint8_t stationTarget_ = 0;
    // The logs this station has written: failure records, and notes that
    // the line cannot see the run (a failure of the same second never gives way to one).
    ErrorLogRun errorLogs_;
    ErrorLogRun noteLogs_;
};
