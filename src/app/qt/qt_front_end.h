// The window as the controller's front end: the main dialog, the Status
// window, message boxes, the beep, the open-file dialog and the version list.
#pragma once
#include <memory>

#include <QEventLoop>

#include "app/front_end.h"
#include "report/run_event.h"

class CMainWindow;
class CStatusDlg;
class CVersionDlg;

class CQtFrontEnd : public IFrontEnd, public IRunEventSink {
public:
    CQtFrontEnd();
    ~CQtFrontEnd() override;

    // Clicks go to dialog from now on, and its run events reach the Status
    // window's notes; RunModal does this before it shows the window.
    void Attach(CUpdaterDlg& dialog);

    CMainWindow& MainWindow() { return *mainWindow_; }
    // The open Status window, null when none is open.
    CStatusDlg* StatusWindow() const;

    void TakeControls(CDialogModel& model) override;
    void Refresh(const CDialogModel& model) override;
    void RunModal(CUpdaterDlg& dialog) override;
    void EndDialog(int result) override;

    void OpenStatus() override;
    void ShowStatus(const std::string& text, bool showBar, int percent) override;
    void CloseStatus() override;

    void Alert(const std::string& caption, const std::string& text, AlertIcon icon) override;
    // Yes and No, No the default; Escape and the close box answer No.
    bool Confirm(const std::string& caption, const std::string& question) override;
    // In the Status window while it is open, on stderr, and under the text of the next box.
    void ShowLinkFailure(const std::string& reason) override;
    void Beep(int frequencyHz, int durationMs) override;
    void PumpMessages() override;

    std::string ChooseFile(const std::string& title, const std::string& filterName, const std::string& pattern,
                           const std::string& startFolder) override;
    void ShowVersionDialog(const std::string& text) override;
    // In a list of its own, as wide as its lines.
    void ShowProductVersions(const std::string& text) override;
    // The events the Status window keeps beside its one line.
    void OnRunEvent(const RunEvent& event) override;
    void ShowAbout(const std::string& caption, const std::string& text) override;

    void ShowWaitCursor() override;
    void FocusControl(int id) override;
    void SelectEditText(int id) override;

private:
    // The owner of the modal boxes: the main window once it is on screen.
    QWidget* BoxOwner() const;
    void RestoreCursor();

    std::unique_ptr<CMainWindow> mainWindow_;
    std::unique_ptr<CStatusDlg> statusWindow_;
    std::unique_ptr<CVersionDlg> versionDialog_;
    std::unique_ptr<CVersionDlg> productVersionsDialog_;
    CUpdaterDlg* dialog_ = nullptr;
    QEventLoop modalLoop_;
    std::string linkFailure_;  // waits for the next box
    bool waitCursor_ = false;
    bool ended_ = false;
};
