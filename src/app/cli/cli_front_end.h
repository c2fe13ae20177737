// The terminal as the controller's front end: status texts and alerts are
// printed, boxes are "dismissed" at once, and the modal run is one command.
#pragma once
#include <cstdio>
#include <functional>
#include <string>

#include "app/front_end.h"
#include "cli_progress.h"
#include "report/run_event.h"

// How much the terminal is told.
struct CliOutput {
    int verbosity = 0;      // -1 quiet: the boxes and the reasons only; 1 verbose: transfer lines too
    bool terminal = false;  // the human text goes to a terminal: one transfer line, rewritten
    bool summary = false;   // the command is an update: a summary after its result
};

// Also a sink of the run events (beside the status texts it is shown): the
// transfers' bytes and the update's summary come from them.
class CCliFrontEnd : public IFrontEnd, public IRunEventSink {
public:
    explicit CCliFrontEnd(std::FILE* out, std::FILE* err = stderr, CliOutput output = {})
        : out_(out), err_(err), output_(output)
    {
    }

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

    void OnRunEvent(const RunEvent& event) override;

private:
    void ShowTransfer(const RunEvent& event);
    // A transfer line still on the terminal ends before anything else is printed.
    void EndTransferLine();

    std::FILE* out_;
    std::FILE* err_;
    CliOutput output_;
    std::string lastLine_;  // a repeat of the same line is printed once
    CTransferMeter meter_;
    CRunTally tally_;
    bool transferLineOpen_ = false;
};
