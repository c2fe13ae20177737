// The main dialog (template 102) as Windows draws it. It shows the
// controller's dialog model (Refresh), writes the operator's changes back
// into it (TakeControls) and passes every click on to the controller by
// control ID. The controls the shipped layout hides are shown by Advanced;
// where the screen is too low for the panel, the dialog scrolls.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <windows.h>

#include "app/dialog_model.h"

class CUpdaterDlg;

class CMainDialog {
public:
    // Creates the dialog, hidden; it lives until the object is destroyed.
    explicit CMainDialog(HINSTANCE instance);
    ~CMainDialog();
    CMainDialog(const CMainDialog&) = delete;
    CMainDialog& operator=(const CMainDialog&) = delete;

    HWND Window() const { return window_; }
    void Attach(CUpdaterDlg* dialog) { dialog_ = dialog; }

    void Refresh(const CDialogModel& model);
    void TakeControls(CDialogModel& model) const;

    // A command of the controller is running.
    bool Busy() const { return busy_ > 0; }
    // The running command is one the Status window's Stop button may stop.
    bool StopAllowed() const { return stoppable_; }

    void SetAdvancedOpen(bool open);
    // Scrolls the panel so that the control with the focus is in view.
    void ShowFocusedControl();
    // The key of a message the dialog's own keyboard handling must not see (Escape).
    bool BypassesDialogKeys(const MSG& message) const;

private:
    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(int id, int code);
    void Dispatch(int id);
    void RunCommand(bool stoppable, const std::function<void()>& command);
    // The IP address is in use and a part is empty or over 255: a box says so and the part takes the focus.
    bool AddressRefused();
    // Places the controls for the kept block and the panel, sizes the window within the screen.
    void Arrange();
    void ScrollTo(int position);
    void OnScroll(int request);
    int Pixels(int dialogUnits) const;
    // The pixels of 4 horizontal and 8 vertical dialog units.
    SIZE DialogUnit() const;

    HWND window_ = nullptr;
    CUpdaterDlg* dialog_ = nullptr;
    std::map<int, RECT> layout_;  // every control's place in the template, in client pixels at layoutUnit_
    SIZE layoutUnit_{4, 8};
    std::map<int, bool> shown_;  // the model's shown flag per control
    bool advancedOpen_ = false;
    bool keptShown_ = false;
    bool aboutAdded_ = false;
    int scroll_ = 0;  // pixels the content is scrolled up
    int contentHeight_ = 0;
    int busy_ = 0;
    bool stoppable_ = false;
    std::array<uint8_t, 4> shownAddress_{};
};
