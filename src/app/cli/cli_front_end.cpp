#include "cli_front_end.h"

void CCliFrontEnd::RunModal(CUpdaterDlg& dialog)
{
    // With no command set the run ends at once; calling an empty std::function would throw.
    if (onRun) onRun(dialog);
}

std::string CCliFrontEnd::StatusLine(const std::string& text, bool showBar, int percent)
{
    return showBar ? text + " " + std::to_string(percent) + "%" : text;
}

void CCliFrontEnd::ShowStatus(const std::string& text, bool showBar, int percent)
{
    if (output_.verbosity < 0) return;
    const std::string line = StatusLine(text, showBar, percent);
    if (line == lastLine_) return;
    lastLine_ = line;
    EndTransferLine();
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
}

void CCliFrontEnd::EndTransferLine()
{
    if (!transferLineOpen_) return;
    transferLineOpen_ = false;
    // The finished transfer stays on the screen; one cut short is wiped.
    std::fputs(meter_.Finished() ? "\n" : "\r\033[K", out_);
}

void CCliFrontEnd::OnRunEvent(const RunEvent& event)
{
    if (output_.summary) tally_.Take(event);
    if (event.kind == RunEventKind::Transfer) ShowTransfer(event);
    // A run refused before it sent anything has nothing to sum up.
    if (event.kind == RunEventKind::Result && output_.summary && output_.verbosity >= 0 && tally_.Ended() &&
        !event.refused) {
        EndTransferLine();
        std::fprintf(out_, "%s\n", tally_.SummaryLine().c_str());
        std::fflush(out_);
    }
}

void CCliFrontEnd::ShowTransfer(const RunEvent& event)
{
    if (output_.verbosity < 0) return;
    meter_.Take(event);
    bool printed = false;
    if (output_.terminal) {
        std::fprintf(out_, "\r\033[K%s", meter_.Line(true).c_str());
        transferLineOpen_ = true;
        printed = true;
        if (meter_.Finished()) EndTransferLine();
    } else if (output_.verbosity > 0 && meter_.TenthDue()) {
        std::fprintf(out_, "%s\n", meter_.Line(false).c_str());
        printed = true;
    }
    if (output_.verbosity > 0 && meter_.Finished()) {
        std::fprintf(out_, "%s\n", meter_.FinishedLine().c_str());
        printed = true;
    }
    if (!printed) return;
    std::fflush(out_);
    // A status line said again after a byte count is shown again.
    lastLine_.clear();
}

void CCliFrontEnd::Alert(const std::string& caption, const std::string& text, AlertIcon)
{
    EndTransferLine();
    const bool endsWithNewline = !text.empty() && text.back() == '\n';
    std::fprintf(out_, "[%s] %s%s", caption.c_str(), text.c_str(), endsWithNewline ? "" : "\n");
    std::fflush(out_);
    lastLine_.clear();
}

void CCliFrontEnd::ShowLinkFailure(const std::string& reason)
{
    EndTransferLine();
    std::fprintf(out_, "%s\n", reason.c_str());
    std::fflush(out_);
    lastLine_.clear();
    if (err_ == out_) return;  // --json: the line is on stderr already
    std::fprintf(err_, "kestrune-cli: %s\n", reason.c_str());
    std::fflush(err_);
}

void CCliFrontEnd::ShowVersionDialog(const std::string& text)
{
    // The list keeps CR LF for the window's edit; the terminal wants LF.
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped; a lone CR stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lines += text[i];
    }
    if (lines.empty() || lines.back() != '\n') lines += '\n';
    std::fputs(lines.c_str(), out_);
    std::fflush(out_);
}
