#include "status_dlg.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "fixed_font.h"

// An owner keeps the window above it (a click on the main window does not
// bury the progress); it is still centred on the screen.
CStatusDlg::CStatusDlg(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Status"));
    setFont(FixedFont());

    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    // The bar comes and goes with the steps; its room stays, so that Stop
    // does not move while the operator aims at it.
    QSizePolicy barPolicy = bar_->sizePolicy();
    barPolicy.setRetainSizeWhenHidden(true);
    bar_->setSizePolicy(barPolicy);
    bar_->hide();
    notes_ = new QLabel(this);
    notes_->setTextFormat(Qt::PlainText);
    notes_->hide();
    stop_ = new QPushButton(QStringLiteral("Stop"), this);
    stop_->setAutoDefault(false);
    stop_->hide();
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (onStopPressed) onStopPressed();
    });

    // 190 dialog units of the fixed font: about 48 characters.
    const int width = fontMetrics().horizontalAdvance(QLatin1Char('0')) * 48;
    text_->setMinimumWidth(width);
    bar_->setMinimumWidth(width);
    notes_->setMinimumWidth(width);

    // Stop sits at the left under the bar, above the notes: a longer text
    // widens the window and a note lengthens it, neither moves Stop.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(bar_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(stop_);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addWidget(notes_);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width / 2, height() / 2));
}

void CStatusDlg::SetStatus(const QString& text, bool showBar, int percent)
{
    text_->setText(text);
    if (showBar) {
        bar_->setRange(0, 100);
        bar_->setValue(percent);
        bar_->show();
    } else {
        bar_->hide();
    }
}

void CStatusDlg::AddNote(const QString& line)
{
    notes_->setText(notes_->text().isEmpty() ? line : notes_->text() + QLatin1Char('\n') + line);
    notes_->show();
}

void CStatusDlg::SetStopShown(bool shown) { stop_->setVisible(shown); }

void CStatusDlg::ShowStopping()
{
    stop_->setText(QStringLiteral("Stopping at the next safe point..."));
    stop_->setEnabled(false);
}

void CStatusDlg::CloseWindow()
{
    // Set before close(), which sends the close event at once; closeEvent would otherwise ignore
    // it and the window would stay.
    closing_ = true;
    close();
}

void CStatusDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Once ShowStopping has disabled the button, Enter closes the window like Escape.
        if (stop_->hasFocus() && stop_->isEnabled()) {
            stop_->click();
            return;
        }
        CloseByKey();
        return;
    case Qt::Key_Escape: CloseByKey(); return;
    default: QDialog::keyPressEvent(event);
    }
}

void CStatusDlg::closeEvent(QCloseEvent* event)
{
    // Without a close box the window closes only when the program says so.
    if (closing_)
        event->accept();
    else
        event->ignore();
}

void CStatusDlg::CloseByKey()
{
    CloseWindow();
    if (onClosedByKey) onClosedByKey();
}
