// The IP address control: four small fields of 0 to 255 with dots between
// them. Typing three digits or a dot moves on to the next field; a dot right
// after such a move is that move, not another. An address typed over the
// first field, or pasted into it, replaces all four. A field over 255 or
// empty is marked and the address refused until it is mended, never cut to
// 255 or read as 0. A dotted address pasted into a field fills the fields.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include <QString>
#include <QWidget>

#include "app/ip_address_parts.h"

class QLineEdit;

class CIpAddressEdit : public QWidget {
    Q_OBJECT
public:
    explicit CIpAddressEdit(QWidget* parent = nullptr);

    // The address the fields hold; none while a field is refused.
    std::optional<std::array<uint8_t, 4>> Address() const;
    void SetAddress(const std::array<uint8_t, 4>& address);
    QLineEdit* Field(int index) const { return fields_[size_t(index)]; }
    // The first field refused (empty or over 255), -1 when every one is good.
    int InvalidField() const;
    // The sentence that says why the address is refused; empty when it is not.
    QString Problem() const;
    bool FieldMarked(int index) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnEdited(size_t index, const QString& text);
    void MoveTo(size_t index);
    void MoveOnTyping(size_t index);  // from field index to the next, as typing moves
    IpAddressParts Parts() const;
    void FillFrom(size_t index, const QString& dotted);
    void MarkFields();

    std::array<QLineEdit*, 4> fields_{};
    std::array<uint8_t, 4> lastSet_{};
    bool movedByDigits_ = false;      // the last key filled a field and moved on
    bool retypingFromFirst_ = false;  // a new address is being typed over the first field
};
