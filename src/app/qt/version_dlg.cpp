#include "version_dlg.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "fixed_font.h"

CVersionDlg::CVersionDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Check Version"));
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

void CVersionDlg::SetListText(const std::string& text)
{
    QString lines = QString::fromStdString(text);
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    list_->setPlainText(lines);
}
