// The version list: "Check Version", one read-only fixed-pitch text with a
// vertical scroll bar, and CLOSE. The product's versions use it too, under
// a title of their own.
#pragma once
#include <string>

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class CVersionDlg : public QDialog {
    Q_OBJECT
public:
    explicit CVersionDlg(QWidget* parent = nullptr, const QString& title = QStringLiteral("Check Version"));

    // The list text with CR LF line ends, as the controller builds it;
    // fitToLines widens the list to its longest line and stops wrapping.
    void SetListText(const std::string& text, bool fitToLines = false);

    QPlainTextEdit* ListEdit() const { return list_; }
    QPushButton* CloseButton() const { return close_; }

private:
    QPlainTextEdit* list_ = nullptr;
    QPushButton* close_ = nullptr;
};
