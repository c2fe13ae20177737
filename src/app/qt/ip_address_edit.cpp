/*
 * Joins four line edits into one address control. Typing reaches OnEdited through textEdited,
 * which marks fields over the limit and moves the focus on, while the event filter sees each key
 * first and takes the separators. The two share movedByDigits_, so that a dot typed after an
 * automatic move is not counted twice. Address and Problem both rest on InvalidField, and
 * SetAddress brings in values from outside.
 */
#include "ip_address_edit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStringList>

namespace {

constexpr int MaxOctet = 255;
constexpr const char* InvalidProperty = "invalid";

int FieldValue(const QLineEdit* field) { return field->text().toInt(); }  // an empty field reads 0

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
    // "192" moves on, but "300" stays so that the operator remains in the field that needs
    // mending. The last field has no next one.
    if (text.size() == 3 && FieldValue(fields_[index]) <= MaxOctet && index + 1 < fields_.size()) {
        MoveTo(index + 1);
        movedByDigits_ = true;
    }
}

void CIpAddressEdit::FillFrom(size_t index, const QString& dotted)
{
    // Fewer than four parts start at the field pasted into: "10.7" in the third field fills the
    // third and fourth. Parts that would run past the last field are dropped.
    const QStringList parts = dotted.split(QLatin1Char('.'));
    // A whole address is the whole address, whichever field it went into.
    const size_t first = parts.size() == int(fields_.size()) ? 0 : index;
    size_t last = first;
    for (qsizetype p = 0; p < parts.size() && first + size_t(p) < fields_.size(); ++p) {
        last = first + size_t(p);
        fields_[last]->setText(parts[p]);
    }
    MarkFields();
    fields_[last]->setFocus();
    fields_[last]->setCursorPosition(int(fields_[last]->text().size()));
}

void CIpAddressEdit::MoveTo(size_t index)
{
    fields_[index]->setFocus();
    fields_[index]->selectAll();
}

std::optional<std::array<uint8_t, 4>> CIpAddressEdit::Address() const
{
    if (InvalidField() >= 0) return std::nullopt;
    std::array<uint8_t, 4> address{};
    for (size_t i = 0; i < fields_.size(); ++i) address[i] = uint8_t(FieldValue(fields_[i]));
    return address;
}

int CIpAddressEdit::InvalidField() const
{
    for (size_t i = 0; i < fields_.size(); ++i)
        if (FieldValue(fields_[i]) > MaxOctet) return int(i);
    return -1;
}

QString CIpAddressEdit::Problem() const
{
    const int field = InvalidField();
    if (field < 0) return QString();
    QStringList parts;
    for (const QLineEdit* f : fields_) parts << f->text();
    return QStringLiteral("The IP address %1 is refused: its part %2 is %3, and each part is 0 to 255.")
        .arg(parts.join(QLatin1Char('.')))
        .arg(field + 1)
        .arg(fields_[size_t(field)]->text());
}

bool CIpAddressEdit::FieldMarked(int index) const
{
    return fields_[size_t(index)]->property(InvalidProperty).toBool();
}

void CIpAddressEdit::MarkFields()
{
    for (QLineEdit* field : fields_) {
        const bool invalid = FieldValue(field) > MaxOctet;
        // A field that was never marked has no such property, which reads as false, so valid
        // fields are not restyled at each keystroke.
        if (field->property(InvalidProperty).toBool() == invalid) continue;
        field->setProperty(InvalidProperty, invalid);
        field->setStyleSheet(invalid ? QStringLiteral("QLineEdit { background: #ffc8c8; color: #800000; }")
                                     : QString());
        field->setToolTip(invalid ? QStringLiteral("%1 is over 255").arg(field->text()) : QString());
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
    // A click is a deliberate choice of field, so a dot typed after it counts as a move of its
    // own.
    if (event->type() == QEvent::MouseButtonPress) movedByDigits_ = false;
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool separator = key->key() == Qt::Key_Period || key->key() == Qt::Key_Space;
        // The flag lasts for one key press, so it is copied before it is cleared. In "192.168" the
        // third digit moves the focus, the dot finds movedBefore true and is swallowed, and 168
        // lands in the second field. In "10.1" the dot itself makes the move.
        const bool movedBefore = movedByDigits_;
        movedByDigits_ = false;
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (watched != fields_[i] || !separator) continue;
            // The dot that follows three digits: the field has moved on already.
            if (!movedBefore && i + 1 < fields_.size()) MoveTo(i + 1);
            // The separator is consumed even in the last field, so it never reaches the line edit
            // as text.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
