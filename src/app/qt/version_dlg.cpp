/*
 * Builds a dialog with a read-only text list above a centred CLOSE button and sizes the list from
 * its font's metrics. The constructor sets a minimum size for the usual lines; SetListText then
 * replaces the text and, on request, raises the minimum width to suit the longest line.
 */
#include "version_dlg.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include "fixed_font.h"

// CustomizeWindowHint turns off the default title-bar controls, so only the title asked for here
// remains. CLOSE leaves through reject(), the path QDialog also takes for Escape.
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
    // The split below cuts at "\n" alone, so a "\r" left in place would be measured as part of
    // each line.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    list_->setPlainText(lines);
    if (!fitToLines) return;
    // Columns stay in line: as wide as the longest line where the screen
    // allows; a line wider than that wraps rather than being cut.
    int longest = 0;
    const QFontMetrics metrics = list_->fontMetrics();
    for (const QString& line : lines.split(QLatin1Char('\n'))) longest = std::max(longest, metrics.horizontalAdvance(line));
    const int margins = int(2 * list_->document()->documentMargin()) + 2 * list_->frameWidth() +
                        list_->cursorWidth() + metrics.horizontalAdvance(QLatin1Char('0'));
    int width = longest + margins + list_->verticalScrollBar()->sizeHint().width();
    bool fits = true;
    if (const QScreen* shown = screen()) {
        // Nine tenths of the usable screen: of 1920 pixels, 1728. A list needing 1800 is set to
        // 1728 and wraps.
        const int room = shown->availableGeometry().width() * 9 / 10;
        fits = width <= room;
        width = std::min(width, room);
    }
    list_->setLineWrapMode(fits ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    // The width only grows; a shorter text set later keeps the wider list.
    list_->setMinimumWidth(std::max(list_->minimumWidth(), width));
}
