// The main dialog as Qt widgets. It draws the controller's dialog model
// (Refresh), writes the operator's changes back into it (TakeControls) and
// forwards every click to the controller by control ID. The controls that
// the shipped layout hides sit under the "Advanced" disclosure, in a panel
// that scrolls where the screen is too low for it.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QSize>
#include <QWidget>

#include "app/dialog_model.h"

class CUpdaterDlg;
class CWireTrace;
class QLineEdit;
class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;

class CMainWindow : public QWidget {
    Q_OBJECT
public:
    explicit CMainWindow(QWidget* parent = nullptr);
    ~CMainWindow() override;

    // The controller that clicks go to; none until the dialog runs.
    void Attach(CUpdaterDlg* dialog) { dialog_ = dialog; }

    void Refresh(const CDialogModel& model);
    void TakeControls(CDialogModel& model) const;

    // The widget of a control ID, null for controls without one (OK, Cancel).
    QWidget* ControlWidget(int id) const;
    QToolButton* AdvancedButton() const { return advancedButton_; }
    QAction* AboutAction() const { return aboutAction_; }
    void SetAdvancedOpen(bool open);
    // The kept parameter block, on the window's face while one exists.
    QGroupBox* KeptBlockGroup() const { return keptGroup_; }
    QLabel* KeptBlockLabel() const { return keptLabel_; }
    QPushButton* RestoreButton() const { return restoreButton_; }
    QPushButton* MoveAsideButton() const { return moveAsideButton_; }
    // Beside Check Version: the product's own versions over the chosen link.
    QPushButton* ProductVersionsButton() const { return productVersionsButton_; }
    // The wire trace of the advanced panel: every byte of later runs to a
    // file of the operator's choice (created 0600). 1 started, 0 refused
    // (a message box says why). An empty path stops the trace.
    int StartTrace(const QString& path);
    QLineEdit* TraceFileEdit() const { return traceEdit_; }
    // A command of the controller is running.
    bool Busy() const { return busy_ > 0; }
    // The running command is one the Status window's Stop button may stop.
    bool StopAllowed() const { return stoppable_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildLayout();
    QWidget* BuildKeptBlock();
    // The size the content asks for, within the screen; the window kept on it.
    void FitToContent();
    QWidget* BuildCommunication();
    QWidget* BuildAdvancedPanel();
    void Register(int id, QWidget* widget);
    void ApplyVisibility();
    void Dispatch(int id);
    // The IP address is in use and a field is over 255: a box says so and the field takes the focus.
    bool AddressRefused();
    // Runs one command of the controller: busy meanwhile, the trace flushed after it.
    void RunCommand(bool stoppable, const std::function<void()>& command);
    void DispatchKeptBlock(bool restore);
    void DispatchProductVersions();
    void DispatchAbout();
    void ChooseTraceFile();

    CUpdaterDlg* dialog_ = nullptr;
    std::map<int, QWidget*> widgets_;
    std::map<int, bool> shown_;             // the model's shown flag per control
    std::vector<QWidget*> advancedLabels_;  // labels that belong to hidden controls
    QWidget* advancedPanel_ = nullptr;
    QScrollArea* advancedScroll_ = nullptr;
    QSize fittedTo_;
    QToolButton* advancedButton_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    QAction* aboutAction_ = nullptr;
    QGroupBox* keptGroup_ = nullptr;
    QLabel* keptLabel_ = nullptr;
    QPushButton* restoreButton_ = nullptr;
    QPushButton* moveAsideButton_ = nullptr;
    QPushButton* productVersionsButton_ = nullptr;
    QLineEdit* traceEdit_ = nullptr;
    std::unique_ptr<CWireTrace> trace_;
    bool advancedOpen_ = false;
    int busy_ = 0;
    bool stoppable_ = false;
};
