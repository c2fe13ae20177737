/*
 * Turns the controller's calls into Qt windows and blocks in a local event loop while the main
 * dialog is up. RunModal attaches the controller, shows the window and waits; EndDialog tears the
 * windows down and lets it return. Around a command, OpenStatus builds a fresh Status window,
 * ShowStatus fills it, PumpMessages lets it paint and CloseStatus destroys it. The wait cursor
 * follows the same span through one flag, and a link failure's text is kept until the next Alert
 * shows it.
 */
#include "qt_front_end.h"

#include <cstdio>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "app/updater_dlg.h"
#include "fixed_font.h"
#include "main_window.h"
#include "program_icon.h"
#include "run_input_gate.h"
#include "status_dlg.h"
#include "stop_question.h"
#include "tone_beep.h"
#include "version_dlg.h"

namespace {
QString Text(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

CQtFrontEnd::CQtFrontEnd() : mainWindow_(std::make_unique<CMainWindow>()) {}

// The override cursor belongs to the application, so it would outlast this object if it were not
// taken back here.
CQtFrontEnd::~CQtFrontEnd() { RestoreCursor(); }

void CQtFrontEnd::Attach(CUpdaterDlg& dialog)
{
    // RunModal attaches again after an earlier direct call; this test keeps the event sink from
    // being registered twice for the same dialog.
    if (dialog_ == &dialog) return;
    dialog_ = &dialog;
    dialog.AddRunEventSink(this);
    mainWindow_->Attach(&dialog);
}

CStatusDlg* CQtFrontEnd::StatusWindow() const
{
    // A Status window closed by a key is hidden but still held, so visibility decides here, not
    // the pointer alone.
    return statusWindow_ && statusWindow_->isVisible() ? statusWindow_.get() : nullptr;
}

void CQtFrontEnd::TakeControls(CDialogModel& model) { mainWindow_->TakeControls(model); }

void CQtFrontEnd::Refresh(const CDialogModel& model) { mainWindow_->Refresh(model); }

void CQtFrontEnd::RunModal(CUpdaterDlg& dialog)
{
    Attach(dialog);
    mainWindow_->show();
    // EndDialog may come before the loop runs, when there is nothing to exit yet; ended_ then
    // keeps this call from waiting forever. The flag is not cleared again, so one front end serves
    // one modal run.
    if (!ended_) modalLoop_.exec();
}

void CQtFrontEnd::EndDialog(int result)
{
    ended_ = true;
    CloseStatus();
    mainWindow_->hide();
    RestoreCursor();
    if (modalLoop_.isRunning()) modalLoop_.exit(result);
}

void CQtFrontEnd::OpenStatus()
{
    ShowWaitCursor();
    // A window that closed itself by a key is replaced, never shown again.
    statusWindow_ = std::make_unique<CStatusDlg>(mainWindow_.get());
    statusWindow_->setWindowIcon(ProgramIcon());
    CStatusDlg* status = statusWindow_.get();
    status->SetStopShown(mainWindow_->StopAllowed());
    // The raw pointer is good for as long as the callback can run, because the callback is stored
    // in the window it points to.
    status->onStopPressed = [this, status] { AskToStopRun(*status, mainWindow_->windowTitle()); };
    // The window is not destroyed here, since this call comes from the window itself. It stays
    // held until OpenStatus replaces it or CloseStatus resets it.
    statusWindow_->onClosedByKey = [this] {
        RestoreCursor();
        if (dialog_) dialog_->OnStatusWindowClosed();
    };
    statusWindow_->show();
    statusWindow_->raise();
}

void CQtFrontEnd::ShowStatus(const std::string& text, bool showBar, int percent)
{
    if (statusWindow_) statusWindow_->SetStatus(Text(text), showBar, percent);
}

void CQtFrontEnd::CloseStatus()
{
    if (statusWindow_) {
        statusWindow_->CloseWindow();
        statusWindow_.reset();
    }
    RestoreCursor();
}

void CQtFrontEnd::Alert(const std::string& caption, const std::string& text, AlertIcon icon)
{
    QMessageBox box(icon == AlertIcon::Information ? QMessageBox::Information : QMessageBox::Critical, Text(caption),
                    Text(text), QMessageBox::Ok, BoxOwner());
    // Left to itself, Qt guesses the format and could take text with angle brackets for markup.
    box.setTextFormat(Qt::PlainText);
    if (!linkFailure_.empty()) {
        box.setInformativeText(Text(linkFailure_));
        // Cleared before the box runs, so that a failure is shown under one alert and not repeated
        // under the next.
        linkFailure_.clear();
    }
    // The model message lines up its labels in columns.
    box.setFont(FixedFont());
    box.exec();
}

bool CQtFrontEnd::Confirm(const std::string& caption, const std::string& question)
{
    QMessageBox box(QMessageBox::Question, Text(caption), Text(question), QMessageBox::Yes | QMessageBox::No,
                    BoxOwner());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void CQtFrontEnd::ShowLinkFailure(const std::string& reason)
{
    linkFailure_ = reason;
    if (statusWindow_) statusWindow_->SetStatus(Text(reason), false, 0);
    std::fprintf(stderr, "kestrune: %s\n", reason.c_str());
}

void CQtFrontEnd::Beep(int frequencyHz, int durationMs) { PlayTone(frequencyHz, durationMs); }

void CQtFrontEnd::PumpMessages()
{
    // Paint and window events, and the operator's input to the Status window
    // (its Stop button) alone: no other command can start inside this one.
    const CRunInputGate gate(statusWindow_.get());
    // The gate lasts until this function returns. With no Status window it is given null, and
    // operator input handled during the call is dropped.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

std::string CQtFrontEnd::ChooseFile(const std::string& title, const std::string& filterName, const std::string& pattern,
                                    const std::string& startFolder)
{
    QString filter = Text(filterName);
    // Qt reads the pattern from the parentheses: "Images" with "*.bin" becomes "Images (*.bin)",
    // while a name that already holds "(*.bin)" stays as it is.
    if (!filter.contains(QLatin1Char('(') + Text(pattern) + QLatin1Char(')')))
        filter += QStringLiteral(" (") + Text(pattern) + QLatin1Char(')');
    QFileDialog dialog(BoxOwner(), Text(title), Text(startFolder), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Cancelling gives an empty string, which the caller must take as no choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
    return dialog.selectedFiles().first().toStdString();
}

void CQtFrontEnd::ShowVersionDialog(const std::string& text)
{
    // Built on first use and kept; later calls replace the list text.
    if (!versionDialog_) {
        versionDialog_ = std::make_unique<CVersionDlg>(mainWindow_.get());
        versionDialog_->setWindowIcon(ProgramIcon());
    }
    versionDialog_->SetListText(text);
    versionDialog_->exec();
}

void CQtFrontEnd::ShowProductVersions(const std::string& text)
{
    if (!productVersionsDialog_) {
        productVersionsDialog_ = std::make_unique<CVersionDlg>(mainWindow_.get(), QStringLiteral("Product Versions"));
        productVersionsDialog_->setWindowIcon(ProgramIcon());
    }
    productVersionsDialog_->SetListText(text, /*fitToLines=*/true);
    productVersionsDialog_->exec();
}

void CQtFrontEnd::OnRunEvent(const RunEvent& event)
{
    if (event.kind == RunEventKind::Status && event.activity == RunActivity::NotWritten && statusWindow_)
        statusWindow_->AddNote(Text(event.text));
}

void CQtFrontEnd::ShowAbout(const std::string& caption, const std::string& text)
{
    QMessageBox box(QMessageBox::NoIcon, Text(caption), Text(text), QMessageBox::Ok, BoxOwner());
    box.setTextFormat(Qt::PlainText);
    box.setIconPixmap(ProgramIcon().pixmap(64, 64));
    box.exec();
}

void CQtFrontEnd::ShowWaitCursor()
{
    // Qt stacks override cursors, so a second push would need a second restore. The flag keeps
    // this class to one entry on the stack.
    if (waitCursor_) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    waitCursor_ = true;
}

void CQtFrontEnd::RestoreCursor()
{
    if (!waitCursor_) return;
    QApplication::restoreOverrideCursor();
    waitCursor_ = false;
}

void CQtFrontEnd::FocusControl(int id)
{
    if (QWidget* widget = mainWindow_->ControlWidget(id)) widget->setFocus();
}

void CQtFrontEnd::SelectEditText(int id)
{
    // The cast also yields null for a null widget, so an ID without a widget or with another kind
    // of control is ignored.
    if (auto* edit = qobject_cast<QLineEdit*>(mainWindow_->ControlWidget(id))) {
        // This goes before selectAll because moving the cursor drops the selection.
        edit->setCursorPosition(int(edit->text().size()));
        edit->selectAll();  // leaves the cursor, and so the end of the path, in view
    }
}

// Before the main window is shown, boxes get no parent and stand as windows of their own.
QWidget* CQtFrontEnd::BoxOwner() const { return mainWindow_->isVisible() ? mainWindow_.get() : nullptr; }
