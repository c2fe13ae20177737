// The IP address control: four small fields of 0 to 255 with dots between
// them. Typing three digits or a dot moves on to the next field.
#pragma once
#include <array>
#include <cstdint>

#include <QWidget>

class QLineEdit;

class CIpAddressEdit : public QWidget {
    Q_OBJECT
public:
    explicit CIpAddressEdit(QWidget* parent = nullptr);

    std::array<uint8_t, 4> Address() const;
    void SetAddress(const std::array<uint8_t, 4>& address);
    QLineEdit* Field(int index) const { return fields_[size_t(index)]; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::array<QLineEdit*, 4> fields_{};
};
