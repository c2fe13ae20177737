// What the controller needs from whatever shows it: a window (Qt) or a
// terminal (kestrune-cli). The controller owns the dialog model; the front
// end only draws it and reports the operator's changes through TakeControls.
#pragma once
#include <string>

#include "app/dialog_model.h"

class CUpdaterDlg;

enum class AlertIcon { Information, Stop };

class IFrontEnd {
public:
    virtual ~IFrontEnd() = default;

    // Data exchange: the front end writes its widgets' values into the model
    // (take), or redraws from the model after the controller changed it (put).
    virtual void TakeControls(CDialogModel& model) = 0;
    virtual void Refresh(const CDialogModel& model) = 0;

    // Runs the dialog until the controller ends it (Quit, OnCancel). Not
    // called when the dialog ended during start-up.
    virtual void RunModal(CUpdaterDlg& dialog) = 0;
    // The controller ended the dialog (result 2: Cancel).
    virtual void EndDialog(int result) = 0;

    // Status window: Open creates it (with the wait cursor), Show sets its
    // text and bar, Close destroys it. If the window closes by itself (Enter
    // or Escape), the front end calls CUpdaterDlg::OnStatusWindowClosed().
    virtual void OpenStatus() = 0;
    virtual void ShowStatus(const std::string& text, bool showBar, int percent) = 0;
    virtual void CloseStatus() = 0;

    // Modal message box with an OK button; returns when it is dismissed.
    virtual void Alert(const std::string& caption, const std::string& text, AlertIcon icon) = 0;
    // A question with Yes and No, No the default (Enter, Escape, closing the
    // box); true only for Yes. A front end that cannot ask answers No.
    virtual bool Confirm(const std::string& caption, const std::string& question)
    {
        (void)caption;
        (void)question;
        return false;
    }
    // What automatic mode would have shown in a box, and its result: nobody
    // stands at a production station to press OK, so it is only written out.
    // By default to standard error; a terminal front end prints it with its status lines.
    virtual void Notice(const std::string& caption, const std::string& text);
    virtual void Beep(int frequencyHz, int durationMs) = 0;
    // Handles painting and window-management events only: no operator
    // command may start while an operation runs.
    virtual void PumpMessages() = 0;

    // Open-file dialog; returns the chosen file's path, empty when cancelled.
    virtual std::string ChooseFile(const std::string& title, const std::string& filterName, const std::string& pattern,
                                   const std::string& startFolder) = 0;
    // The modal version list (title "Check Version", one read-only text, CLOSE).
    virtual void ShowVersionDialog(const std::string& text) = 0;
    // The product's own versions beside the package's (ProductVersionsText);
    // by default in the version list's dialog.
    virtual void ShowProductVersions(const std::string& text) { ShowVersionDialog(text); }
    // The About box of system menu command 16.
    virtual void ShowAbout(const std::string& caption, const std::string& text) = 0;

    // A link would not open: the device or address and the system's reason.
    // Shown beside the status and the result that follow, never instead of them.
    virtual void ShowLinkFailure(const std::string& reason) { (void)reason; }

    // Presentation details with nothing to do on a terminal.
    virtual void ShowWaitCursor() {}
    virtual void FocusControl(int /*id*/) {}
    virtual void SelectEditText(int /*id*/) {}  // select all, scroll its end into view
};
