// Windows' own dialogs as the controller's front end: the main dialog, the
// Status window, message boxes, the beep, the open-file dialog and the
// version lists.
#pragma once
#include <memory>
#include <string>

#include <windows.h>

#include "app/front_end.h"
#include "report/run_event.h"

class CMainDialog;
class CStatusWindow;

class CWin32FrontEnd : public IFrontEnd, public IRunEventSink {
public:
    explicit CWin32FrontEnd(HINSTANCE instance);
    ~CWin32FrontEnd() override;

    void TakeControls(CDialogModel& model) override;
    void Refresh(const CDialogModel& model) override;
    void RunModal(CUpdaterDlg& dialog) override;
    void EndDialog(int result) override;

    void OpenStatus() override;
    void ShowStatus(const std::string& text, bool showBar, int percent) override;
    void CloseStatus() override;

    void Alert(const std::string& caption, const std::string& text, AlertIcon icon) override;
    // Yes and No, No the default.
    bool Confirm(const std::string& caption, const std::string& question) override;
    // In the Status window while it is open, and under the text of the next box.
    void ShowLinkFailure(const std::string& reason) override;
    void Beep(int frequencyHz, int durationMs) override;
    // Paint and window messages, and the operator's input to the Status
    // window (its Stop button and question) alone: no other command can start.
    void PumpMessages() override;

    std::string ChooseFile(const std::string& title, const std::string& filterName, const std::string& pattern,
                           const std::string& startFolder) override;
    void ShowVersionDialog(const std::string& text) override;
    void ShowProductVersions(const std::string& text) override;
    void OnRunEvent(const RunEvent& event) override;
    void ShowAbout(const std::string& caption, const std::string& text) override;

    void ShowWaitCursor() override;
    void FocusControl(int id) override;
    void SelectEditText(int id) override;

private:
    // Dialog keys for the window a message is meant for; true when it was handled.
    bool PreTranslate(MSG& message);
    HWND BoxOwner() const;
    void RestoreCursor();

    HINSTANCE instance_;
    std::unique_ptr<CMainDialog> main_;
    std::unique_ptr<CStatusWindow> status_;
    CUpdaterDlg* dialog_ = nullptr;
    std::string linkFailure_;  // waits for the next box
    bool waitCursor_ = false;
    bool ended_ = false;
};
