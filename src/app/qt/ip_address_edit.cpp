#include "ip_address_edit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStringList>

#include "app/ip_address_parts.h"

namespace {

constexpr int MaxOctet = 255;
constexpr const char* InvalidProperty = "invalid";

int FieldValue(const QLineEdit* field) { return field->text().toInt(); }

}  // namespace

CIpAddressEdit::CIpAddressEdit(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Up to three digits; a pasted dotted address (with blanks around it) gets through to be spread out.
    const QRegularExpression accepted(QStringLiteral("\\s*[0-9]{0,3}(\\.[0-9]{0,3}){0,3}\\s*"));
    for (size_t i = 0; i < fields_.size(); ++i) {
        auto* field = new QLineEdit(this);
        field->setValidator(new QRegularExpressionValidator(accepted, field));
        field->setAlignment(Qt::AlignCenter);
        // Four digits' width plus 8 leaves room around the three digits a field takes.
        field->setFixedWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 8);
        field->installEventFilter(this);
        // textEdited is emitted for the operator's edits but not for setText, so FillFrom and
        // SetAddress do not come back into OnEdited.
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) { OnEdited(i, text); });
        fields_[i] = field;
        layout->addWidget(field);
        if (i + 1 < fields_.size()) layout->addWidget(new QLabel(QStringLiteral("."), this));
    }
    // Focus given to the whole control lands in the first field.
    setFocusProxy(fields_[0]);
}

void CIpAddressEdit::OnEdited(size_t index, const QString& text)
{
    // Keys never type a dot (the filter takes it), so a dot came by pasting.
    if (text.contains(QLatin1Char('.'))) {
        FillFrom(index, text.trimmed());
        return;
    }
    MarkFields();
    if (text.size() == 3 && FieldValue(fields_[index]) <= MaxOctet && index + 1 < fields_.size()) {
        MoveOnTyping(index);
        movedByDigits_ = true;
    }
}

void CIpAddressEdit::MoveOnTyping(size_t index)
{
    // An address retyped from the first field replaces all four parts: none
    // of the old ones is left standing behind what was typed.
    if (index == 0 && retypingFromFirst_) {
        for (size_t i = 1; i < fields_.size(); ++i) fields_[i]->clear();
        MarkFields();
    }
    retypingFromFirst_ = false;
    MoveTo(index + 1);
}

void CIpAddressEdit::FillFrom(size_t index, const QString& dotted)
{
    const QStringList parts = dotted.split(QLatin1Char('.'));
    // A whole address is the whole address, whichever field it went into.
    const size_t first = parts.size() == int(fields_.size()) ? 0 : index;
    size_t last = first;
    for (qsizetype p = 0; p < parts.size() && first + size_t(p) < fields_.size(); ++p) {
        last = first + size_t(p);
        fields_[last]->setText(parts[p]);
    }
    // Pasted into the first field, it is the whole address, even when short.
    if (first == 0)
        for (size_t i = last + 1; i < fields_.size(); ++i) fields_[i]->clear();
    MarkFields();
    fields_[last]->setFocus();
    fields_[last]->setCursorPosition(int(fields_[last]->text().size()));
}

void CIpAddressEdit::MoveTo(size_t index)
{
    fields_[index]->setFocus();
    fields_[index]->selectAll();
}

IpAddressParts CIpAddressEdit::Parts() const
{
    IpAddressParts parts;
    for (size_t i = 0; i < fields_.size(); ++i) parts[i] = fields_[i]->text().toStdString();
    return parts;
}

std::optional<std::array<uint8_t, 4>> CIpAddressEdit::Address() const { return ParseIpAddressParts(Parts()); }

int CIpAddressEdit::InvalidField() const { return RefusedIpAddressPart(Parts()); }

QString CIpAddressEdit::Problem() const { return QString::fromStdString(IpAddressProblem(Parts())); }

bool CIpAddressEdit::FieldMarked(int index) const
{
    return fields_[size_t(index)]->property(InvalidProperty).toBool();
}

void CIpAddressEdit::MarkFields()
{
    for (QLineEdit* field : fields_) {
        const QString problem = QString::fromStdString(IpAddressPartProblem(field->text().toStdString()));
        const bool invalid = !problem.isEmpty();
        field->setToolTip(problem);
        if (field->property(InvalidProperty).toBool() == invalid) continue;
        field->setProperty(InvalidProperty, invalid);
        field->setStyleSheet(invalid ? QStringLiteral("QLineEdit { background: #ffc8c8; color: #800000; }")
                                     : QString());
    }
}

void CIpAddressEdit::SetAddress(const std::array<uint8_t, 4>& address)
{
    // The model keeps its last good address while a field is over 255 (the
    // window takes none then): showing that would undo the operator's typing.
    if (InvalidField() >= 0 && address == lastSet_) return;
    lastSet_ = address;
    for (size_t i = 0; i < fields_.size(); ++i) {
        const QString text = QString::number(address[i]);
        // setText moves the cursor to the end, so a field that already shows the number is left
        // alone.
        if (fields_[i]->text() != text) fields_[i]->setText(text);
    }
    MarkFields();
}

bool CIpAddressEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) movedByDigits_ = false;
    if (event->type() == QEvent::FocusOut && watched == fields_[0]) retypingFromFirst_ = false;
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool separator = key->key() == Qt::Key_Period || key->key() == Qt::Key_Space;
        const bool digit = key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9;
        // A digit over the whole first field (or into it empty) starts a new address.
        QLineEdit* first = fields_[0];
        if (watched == first && digit && (first->text().isEmpty() || first->selectedText() == first->text()))
            retypingFromFirst_ = true;
        const bool movedBefore = movedByDigits_;
        movedByDigits_ = false;
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (watched != fields_[i] || !separator) continue;
            // The dot that follows three digits: the field has moved on already.
            if (!movedBefore && i + 1 < fields_.size()) MoveOnTyping(i);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
