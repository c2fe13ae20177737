/*
 * Opens a Yes/No box without blocking, so the caller returns at once and the answer arrives later
 * through the finished signal.
 */
#include "stop_question.h"

#include <csignal>

#include <QMessageBox>
#include <QPushButton>

#include "platform/stop_request.h"
#include "status_dlg.h"

void AskToStopRun(CStatusDlg& status, const QString& caption)
{
    auto* box = new QMessageBox(QMessageBox::Question, caption, QStringLiteral("Stop this run at the next safe point?"),
                                QMessageBox::Yes | QMessageBox::No, &status);
    box->setInformativeText(
        QStringLiteral("The frame on the wire is finished first; then nothing more is sent. "
                       "The product may be left in update mode, and a parameter block read from it "
                       "stays kept in the work folder."));
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // With status as the context object, the connection goes when that window is destroyed, so the
    // captured reference is not used afterwards.
    QObject::connect(box, &QMessageBox::finished, &status, [&status, box] {
        if (box->clickedButton() != box->button(QMessageBox::Yes)) return;
        RequestStop(SIGINT);
        status.ShowStopping();
    });
    box->open();
}
