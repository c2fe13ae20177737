// The terminal as the controller's front end: status texts and alerts are
// printed, boxes are "dismissed" at once, and the modal run is one command.
#pragma once
#include <cstdio>
#include <functional>
#include <string>

#include "app/front_end.h"

class CCliFrontEnd : public IFrontEnd {
public:
    explicit CCliFrontEnd(std::FILE* out, std::FILE* err = stderr) : out_(out), err_(err) {}

    // What RunModal does: the command of the command line.
    std::function<void(CUpdaterDlg&)> onRun;

    void TakeControls(CDialogModel&) override {}
    void Refresh(const CDialogModel&) override {}
    void RunModal(CUpdaterDlg& dialog) override;
    void EndDialog(int) override {}

    void OpenStatus() override { lastLine_.clear(); }
    void ShowStatus(const std::string& text, bool showBar, int percent) override;
    void CloseStatus() override { lastLine_.clear(); }

    void Alert(const std::string& caption, const std::string& text, AlertIcon icon) override;
    // Automatic mode's boxes and result: printed as the alerts are.
    void Notice(const std::string& caption, const std::string& text) override { Alert(caption, text, AlertIcon::Stop); }
    // A status line of its own, and the same on stderr for whoever watches only that.
    void ShowLinkFailure(const std::string& reason) override;
    void Beep(int, int) override {}
    void PumpMessages() override {}

    std::string ChooseFile(const std::string&, const std::string&, const std::string&, const std::string&) override
    {
        return std::string();  // no file dialog on a terminal: --package instead
    }
    void ShowVersionDialog(const std::string& text) override;
    void ShowAbout(const std::string& caption, const std::string& text) override
    {
        Alert(caption, text, AlertIcon::Information);
    }

    // The status line as printed: the text, and " NN%" while the bar is shown.
    static std::string StatusLine(const std::string& text, bool showBar, int percent);

private:
    std::FILE* out_;
    std::FILE* err_;
    std::string lastLine_;  // a repeat of the same line is printed once
};
