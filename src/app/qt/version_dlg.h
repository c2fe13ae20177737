// The version list: "Check Version", one read-only fixed-pitch text with a
// vertical scroll bar, and CLOSE.
#pragma once
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class CVersionDlg : public QDialog {
    Q_OBJECT
public:
    explicit CVersionDlg(QWidget* parent = nullptr);

    // The list text with CR LF line ends, as the controller builds it.
    void SetListText(const std::string& text);

    QPlainTextEdit* ListEdit() const { return list_; }
    QPushButton* CloseButton() const { return close_; }

private:
    QPlainTextEdit* list_ = nullptr;
    QPushButton* close_ = nullptr;
};
