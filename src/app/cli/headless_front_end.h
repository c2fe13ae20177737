// The front end of automatic mode: no window and no display. Progress goes
// to the station table inside the controller and, as status lines, to
// standard error; what would be a message box is written there too and the
// run goes on.
#pragma once
#include <cstdio>

#include "app/front_end.h"

class CHeadlessFrontEnd : public IFrontEnd {
public:
    explicit CHeadlessFrontEnd(std::FILE* out = stderr) : out_(out) {}

    void TakeControls(CDialogModel&) override {}
    void Refresh(const CDialogModel&) override {}
    void RunModal(CUpdaterDlg&) override {}
    void EndDialog(int) override {}
    void OpenStatus() override {}
    void ShowStatus(const std::string& text, bool showBar, int percent) override;
    void CloseStatus() override {}
    void Alert(const std::string& caption, const std::string& text, AlertIcon icon) override;
    void Notice(const std::string& caption, const std::string& text) override { Alert(caption, text, AlertIcon::Stop); }
    void Beep(int, int) override {}
    void PumpMessages() override {}
    std::string ChooseFile(const std::string&, const std::string&, const std::string&, const std::string&) override
    {
        return std::string();
    }
    void ShowVersionDialog(const std::string& text) override;
    void ShowAbout(const std::string& caption, const std::string& text) override;

private:
    std::FILE* out_;
};
