// The Status window: one line of text above a progress bar, modeless, with
// a caption but no close box. Enter or Escape close it; the controller is
// told through onClosedByKey so that the next status text opens a new one.
#pragma once
#include <functional>

#include <QDialog>

class QLabel;
class QProgressBar;

class CStatusDlg : public QDialog {
    Q_OBJECT
public:
    CStatusDlg();

    void SetStatus(const QString& text, bool showBar, int percent);
    // Destroys the window on the controller's request (CloseStatusWindow).
    void CloseWindow();

    QLabel* Text() const { return text_; }
    QProgressBar* Bar() const { return bar_; }

    std::function<void()> onClosedByKey;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CloseByKey();

    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
    bool closing_ = false;
};
