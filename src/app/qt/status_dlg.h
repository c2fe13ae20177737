// The Status window: one line of text above a progress bar, modeless, with
// a caption but no close box, kept above the main window that owns it.
// Enter or Escape close it; the controller is told through onClosedByKey so
// that the next status text opens a new one. Notes that concern the whole
// operation stay under the bar. During a run that can be stopped it shows a
// Stop button (Enter on it presses it).
#pragma once
#include <functional>

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class CStatusDlg : public QDialog {
    Q_OBJECT
public:
    explicit CStatusDlg(QWidget* owner = nullptr);

    void SetStatus(const QString& text, bool showBar, int percent);
    // Destroys the window on the controller's request (CloseStatusWindow).
    void CloseWindow();

    // A line that stays under the bar for the rest of the operation (a
    // package target the link will not write, and why).
    void AddNote(const QString& line);
    // The Stop button is shown while the running command can be stopped.
    void SetStopShown(bool shown);
    // The stop is asked for: the button says so and cannot be pressed again.
    void ShowStopping();

    QLabel* Text() const { return text_; }
    QProgressBar* Bar() const { return bar_; }
    QLabel* Notes() const { return notes_; }
    QPushButton* StopButton() const { return stop_; }

    std::function<void()> onClosedByKey;
    std::function<void()> onStopPressed;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CloseByKey();

    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* notes_ = nullptr;
    QPushButton* stop_ = nullptr;
    bool closing_ = false;
};
