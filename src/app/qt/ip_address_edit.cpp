#include "ip_address_edit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

CIpAddressEdit::CIpAddressEdit(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (size_t i = 0; i < fields_.size(); ++i) {
        auto* field = new QLineEdit(this);
        field->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), field));
        field->setAlignment(Qt::AlignCenter);
        field->setFixedWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 8);
        field->installEventFilter(this);
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            if (text.toInt() > 255) fields_[i]->setText(QStringLiteral("255"));
            if (text.size() == 3 && i + 1 < fields_.size()) {
                fields_[i + 1]->setFocus();
                fields_[i + 1]->selectAll();
            }
        });
        fields_[i] = field;
        layout->addWidget(field);
        if (i + 1 < fields_.size()) layout->addWidget(new QLabel(QStringLiteral("."), this));
    }
    setFocusProxy(fields_[0]);
}

std::array<uint8_t, 4> CIpAddressEdit::Address() const
{
    std::array<uint8_t, 4> address{};
    for (size_t i = 0; i < fields_.size(); ++i) {
        const int value = fields_[i]->text().toInt();  // an empty field reads 0
        address[i] = uint8_t(value > 255 ? 255 : value);
    }
    return address;
}

void CIpAddressEdit::SetAddress(const std::array<uint8_t, 4>& address)
{
    for (size_t i = 0; i < fields_.size(); ++i) {
        const QString text = QString::number(address[i]);
        if (fields_[i]->text() != text) fields_[i]->setText(text);
    }
}

bool CIpAddressEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        for (size_t i = 0; i + 1 < fields_.size(); ++i) {
            if (watched == fields_[i] && (key->key() == Qt::Key_Period || key->key() == Qt::Key_Space)) {
                fields_[i + 1]->setFocus();
                fields_[i + 1]->selectAll();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
