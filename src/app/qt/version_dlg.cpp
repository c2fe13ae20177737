/*
 * Shows a read-only text in a fixed font above a centred CLOSE button, in a dialog without a close
 * box. The constructor sets a minimum size from the font's metrics, and SetListText then replaces
 * the text and, when asked, turns off wrapping and widens the list to the longest line.
 */
#include "version_dlg.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include "fixed_font.h"

CVersionDlg::CVersionDlg(QWidget* parent, const QString& title)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(title);
    const QFont fixed = FixedFont();
    setFont(fixed);

    list_ = new QPlainTextEdit(this);
    list_->setReadOnly(true);
    list_->setFont(fixed);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A line is 15 + 1 + 20 characters; leave room for one more and the bar.
    const int charWidth = list_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    list_->setMinimumWidth(charWidth * 38 + list_->verticalScrollBar()->sizeHint().width() + 12);
    list_->setMinimumHeight(list_->fontMetrics().lineSpacing() * 14);

    close_ = new QPushButton(QStringLiteral("CLOSE"), this);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(buttons);
}

void CVersionDlg::SetListText(const std::string& text, bool fitToLines)
{
    QString lines = QString::fromStdString(text);
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    list_->setPlainText(lines);
    if (!fitToLines) return;
    // Columns stay in line: no wrapping, as wide as the longest line where the screen allows.
    list_->setLineWrapMode(QPlainTextEdit::NoWrap);
    qsizetype longest = 0;
    for (const QString& line : lines.split(QLatin1Char('\n'))) longest = std::max(longest, line.size());
    const int charWidth = list_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // With 8-pixel characters, a 16-pixel bar and a longest line of 100 characters this is 8 * 101
    // + 16 + 12 = 836 pixels.
    int width = charWidth * int(longest + 1) + list_->verticalScrollBar()->sizeHint().width() + 12;
    // A screen 800 pixels wide caps that at 720; longer lines are then reached by scrolling
    // sideways.
    if (const QScreen* shown = screen()) width = std::min(width, shown->availableGeometry().width() * 9 / 10);
    // The minimum only grows: a shorter text later leaves the list as wide as before.
    list_->setMinimumWidth(std::max(list_->minimumWidth(), width));
}
