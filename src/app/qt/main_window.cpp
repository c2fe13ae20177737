#include "main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/updater_dlg.h"
#include "platform/clock.h"
#include "platform/private_file.h"
#include "platform/stop_request.h"
#include "update/wire_trace.h"
#include "fixed_font.h"
#include "ip_address_edit.h"
#include "program_icon.h"
#include "screen_fit.h"

namespace {

constexpr int EscapeKeyCode = 27;

QString Text(const std::string& text) { return QString::fromStdString(text); }

QLineEdit* ReadOnlyEdit(QWidget* parent, int widthInCharacters)
{
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    // The width of '0' stands for one column, so widthInCharacters is a count of digits in the
    // edit's current font.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * widthInCharacters);
    return edit;
}

}  // namespace

CMainWindow::CMainWindow(QWidget* parent) : QWidget(parent)
{
    // Set before BuildLayout, which measures character widths with the window's font while it
    // sizes controls.
    setFont(FixedFont());
    setWindowIcon(ProgramIcon());
    BuildLayout();
    // A default model supplies the first shown flags, so the window has its proper layout before
    // the first Refresh.
    const CDialogModel layout;
    for (const DialogControl& control : layout.Controls()) shown_[control.id] = control.shown;
    ApplyVisibility();
}

// Makes a widget reachable by its id and, for push buttons and radios, sends a click to Dispatch.
// The signal is clicked and not toggled, so ticks set by Refresh start no command. The widget's
// type must suit the kind the model gives that id, because Refresh and TakeControls cast by kind
// without checking.
void CMainWindow::Register(int id, QWidget* widget)
{
    widgets_[id] = widget;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        // Check boxes have no handler: their state is read when a command takes the controls.
        if (!qobject_cast<QCheckBox*>(widget))
            connect(button, &QAbstractButton::clicked, this, [this, id] { Dispatch(id); });
    }
}

// Gives null for an id that has no widget here; Refresh and ApplyVisibility skip such controls.
QWidget* CMainWindow::ControlWidget(int id) const
{
    const auto it = widgets_.find(id);
    return it == widgets_.end() ? nullptr : it->second;
}

void CMainWindow::BuildLayout()
{
    using namespace ControlId;
    auto* root = new QVBoxLayout(this);

    // The platform has no system menu to extend: the About entry lives under Help.
    auto* menuBar = new QMenuBar(this);
    helpMenu_ = menuBar->addMenu(QStringLiteral("&Help"));
    aboutAction_ = helpMenu_->addAction(QString());
    connect(aboutAction_, &QAction::triggered, this, &CMainWindow::DispatchAbout);
    root->setMenuBar(menuBar);

    root->addWidget(BuildCommunication());
    root->addWidget(BuildKeptBlock());

    auto* buttons = new QHBoxLayout;
    for (int id : {CheckCommButton, UpdateButton, QuitButton}) {
        auto* button = new QPushButton(this);
        // Without auto-default the button leaves Enter to keyPressEvent, which decides what gets
        // pressed.
        button->setAutoDefault(false);
        // The button has no caption yet; Refresh sets it from the model.
        Register(id, button);
        buttons->addWidget(button);
    }
    root->addLayout(buttons);

    advancedButton_ = new QToolButton(this);
    advancedButton_->setText(QStringLiteral("Advanced"));
    advancedButton_->setCheckable(true);
    advancedButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    advancedButton_->setArrowType(Qt::RightArrow);
    advancedButton_->setAutoRaise(true);
    connect(advancedButton_, &QToolButton::toggled, this, &CMainWindow::SetAdvancedOpen);
    root->addWidget(advancedButton_);

    // The panel scrolls where the screen is too low for all of it.
    advancedPanel_ = BuildAdvancedPanel();
    advancedScroll_ = new CFullScrollArea(this);
    advancedScroll_->setWidget(advancedPanel_);
    advancedScroll_->setWidgetResizable(true);
    advancedScroll_->setFrameShape(QFrame::NoFrame);
    advancedScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The stretch of 1 gives spare height to the panel, so the rows above keep their own height.
    root->addWidget(advancedScroll_, 1);
}

QWidget* CMainWindow::BuildCommunication()
{
    using namespace ControlId;
    auto* group = new QGroupBox(QStringLiteral("Communication"), this);
    auto* grid = new QGridLayout(group);

    // Radios of one group share their parent, so they exclude each other.
    for (int id : {RadioRs232c, RadioEthernet, RadioIeee1394}) Register(id, new QRadioButton(group));
    grid->addWidget(ControlWidget(RadioRs232c), 0, 0);
    grid->addWidget(ControlWidget(RadioEthernet), 1, 0);
    grid->addWidget(ControlWidget(RadioIeee1394), 2, 0);

    grid->addWidget(new QLabel(QStringLiteral("Port"), group), 0, 1);
    Register(PortList, new QComboBox(group));
    grid->addWidget(ControlWidget(PortList), 0, 2, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("IP address"), group), 1, 1);
    Register(IpAddress, new CIpAddressEdit(group));
    grid->addWidget(ControlWidget(IpAddress), 1, 2, Qt::AlignLeft);

    auto* baudLabel = new QLabel(QStringLiteral("Baud rate"), group);
    Register(BaudList, new QComboBox(group));
    grid->addWidget(baudLabel, 0, 3);
    grid->addWidget(ControlWidget(BaudList), 0, 4, Qt::AlignLeft);
    auto* portLabel = new QLabel(QStringLiteral("Frame port"), group);
    Register(PortEdit, ReadOnlyEdit(group, 6));
    grid->addWidget(portLabel, 1, 3);
    grid->addWidget(ControlWidget(PortEdit), 1, 4, Qt::AlignLeft);
    // These labels have no control id and so no shown flag in the model; ApplyVisibility shows
    // them with the advanced panel instead.
    advancedLabels_.push_back(baudLabel);
    advancedLabels_.push_back(portLabel);
    return group;
}

QWidget* CMainWindow::BuildKeptBlock()
{
    // A parameter block that a failed run left in the work folder: on the
    // window's face, since it decides whether Update will start at all.
    keptGroup_ = new QGroupBox(QStringLiteral("Kept parameter block"), this);
    auto* keptLayout = new QVBoxLayout(keptGroup_);
    keptLabel_ = new QLabel(keptGroup_);
    keptLabel_->setWordWrap(true);
    keptLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    keptLayout->addWidget(keptLabel_);
    auto* keptButtons = new QHBoxLayout;
    restoreButton_ = new QPushButton(QStringLiteral("Restore"), keptGroup_);
    moveAsideButton_ = new QPushButton(QStringLiteral("Move aside"), keptGroup_);
    for (QPushButton* button : {restoreButton_, moveAsideButton_}) {
        button->setAutoDefault(false);
        keptButtons->addWidget(button);
    }
    keptButtons->addStretch();
    keptLayout->addLayout(keptButtons);
    // The flag passed on picks the action: true restores the block, false moves it aside.
    connect(restoreButton_, &QPushButton::clicked, this, [this] { DispatchKeptBlock(true); });
    connect(moveAsideButton_, &QPushButton::clicked, this, [this] { DispatchKeptBlock(false); });
    // Stays hidden until Refresh receives a model with a text for the block.
    keptGroup_->setVisible(false);
    return keptGroup_;
}

QWidget* CMainWindow::BuildAdvancedPanel()
{
    using namespace ControlId;
    // Made without a parent because the scroll area takes ownership of it in setWidget.
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* package = new QGroupBox(QStringLiteral("Update file"), panel);
    auto* grid = new QGridLayout(package);
    grid->addWidget(new QLabel(QStringLiteral("File"), package), 0, 0);
    Register(PackagePathEdit, ReadOnlyEdit(package, 40));
    grid->addWidget(ControlWidget(PackagePathEdit), 0, 1, 1, 3);
    auto* select = new QPushButton(package);
    select->setAutoDefault(false);
    Register(SelectButton, select);
    grid->addWidget(select, 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("Model"), package), 1, 0);
    Register(ModelNameEdit, ReadOnlyEdit(package, 10));
    grid->addWidget(ControlWidget(ModelNameEdit), 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Revision"), package), 1, 2);
    Register(RevisionEdit, ReadOnlyEdit(package, 10));
    grid->addWidget(ControlWidget(RevisionEdit), 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Key"), package), 2, 0);
    Register(PackageKeyEdit, ReadOnlyEdit(package, 10));
    grid->addWidget(ControlWidget(PackageKeyEdit), 2, 1);
    layout->addWidget(package);

    auto* targets = new QGroupBox(QStringLiteral("Targets"), panel);
    auto* targetGrid = new QGridLayout(targets);
    // Measured on the window, since the panel has no parent yet and does not carry the window's
    // font.
    const int charWidth = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // The boxes use 20 consecutive ids from FirstTargetBox, so r is both the id offset and the
    // grid position. They run down the columns: r = 7 lands in row 2 of column 1, counted from 0.
    for (int r = 0; r < 20; ++r) {
        auto* box = new QCheckBox(targets);
        box->setMinimumWidth(charWidth * 14);
        Register(FirstTargetBox + r, box);
        targetGrid->addWidget(box, r % 5, r / 5);  // rows 01-05 in the first column
    }
    layout->addWidget(targets);

    auto* modes = new QHBoxLayout;
    // Each pair of radios has a group box as parent, so a choice of check mode does not clear the
    // operation mode.
    auto* operation = new QGroupBox(QStringLiteral("Operation mode"), panel);
    auto* operationLayout = new QHBoxLayout(operation);
    for (int id : {RadioAll, RadioSelect}) {
        Register(id, new QRadioButton(operation));
        operationLayout->addWidget(ControlWidget(id));
    }
    auto* check = new QGroupBox(QStringLiteral("Check mode"), panel);
    auto* checkLayout = new QHBoxLayout(check);
    for (int id : {RadioVerify, RadioSum}) {
        Register(id, new QRadioButton(check));
        checkLayout->addWidget(ControlWidget(id));
    }
    modes->addWidget(operation);
    modes->addWidget(check);
    layout->addLayout(modes);

    for (int id : {BackupBox, SkipBox}) {
        Register(id, new QCheckBox(panel));
        layout->addWidget(ControlWidget(id));
    }

    // Every byte of the next runs, for a protocol analyser's eyes.
    auto* traceGroup = new QGroupBox(QStringLiteral("Wire trace"), panel);
    auto* traceLayout = new QHBoxLayout(traceGroup);
    traceEdit_ = new QLineEdit(traceGroup);
    traceEdit_->setReadOnly(true);
    traceEdit_->setPlaceholderText(QStringLiteral("off"));
    auto* chooseTrace = new QPushButton(QStringLiteral("Trace to..."), traceGroup);
    auto* stopTrace = new QPushButton(QStringLiteral("Off"), traceGroup);
    for (QPushButton* button : {chooseTrace, stopTrace}) button->setAutoDefault(false);
    traceLayout->addWidget(traceEdit_, 1);
    traceLayout->addWidget(chooseTrace);
    traceLayout->addWidget(stopTrace);
    connect(chooseTrace, &QPushButton::clicked, this, [this] { ChooseTraceFile(); });
    // An empty path is StartTrace's way of being told to switch the trace off.
    connect(stopTrace, &QPushButton::clicked, this, [this] { StartTrace(QString()); });
    layout->addWidget(traceGroup);

    // The package's versions, and beside them the product's own (asked over the chosen link).
    auto* versionButtons = new QHBoxLayout;
    auto* versions = new QPushButton(panel);
    versions->setAutoDefault(false);
    Register(CheckVersionButton, versions);
    // This button is not registered under a control id: its caption is fixed here, its click has
    // its own handler, and Refresh works out separately whether it is enabled.
    productVersionsButton_ = new QPushButton(QStringLiteral("Product Versions"), panel);
    productVersionsButton_->setAutoDefault(false);
    productVersionsButton_->setToolTip(
        QStringLiteral("Asks the product over the chosen link which versions it carries (\"VI?\"), "
                       "without putting it into update mode"));
    connect(productVersionsButton_, &QPushButton::clicked, this, &CMainWindow::DispatchProductVersions);
    versionButtons->addWidget(versions);
    versionButtons->addWidget(productVersionsButton_);
    versionButtons->addStretch();
    layout->addLayout(versionButtons);
    return panel;
}

// Serves both the button's toggled signal and direct calls. A direct call makes setChecked emit
// toggled, which enters this method a second time; there isChecked already equals open, so it goes
// no deeper.
void CMainWindow::SetAdvancedOpen(bool open)
{
    advancedOpen_ = open;
    if (advancedButton_->isChecked() != open) advancedButton_->setChecked(open);
    advancedButton_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    ApplyVisibility();
}

// A control is visible when the model shows it or the advanced state is open, so opening also
// reveals controls the model hides. Those inside the panel need the scroll area visible as well.
void CMainWindow::ApplyVisibility()
{
    advancedScroll_->setVisible(advancedOpen_);
    for (QWidget* label : advancedLabels_) label->setVisible(advancedOpen_);
    for (const auto& [id, shown] : shown_) {
        if (QWidget* widget = ControlWidget(id)) widget->setVisible(shown || advancedOpen_);
    }
    FitToContent();
}

void CMainWindow::FitToContent()
{
    // The panel's wish reaches the window only through the scroll area, which
    // does not pass on its content's changes by itself.
    advancedScroll_->updateGeometry();
    // The layouts of what was just shown or hidden settle first (and with
    // them the window's minimum, which would hold a resize back).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Only when the content changed: a size the operator gave the window stays.
    const QSize wanted = sizeHint();
    if (wanted == fittedTo_) return;
    // The wanted size is remembered, not the size the window really got, because the screen may
    // allow less and the next comparison is again with the size hint.
    fittedTo_ = wanted;
    FitWindowToScreen(*this, wanted);
}

void CMainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A default QSize is invalid and equals no real size hint, so each show fits the window again
    // even when its content is unchanged.
    fittedTo_ = QSize();
    FitToContent();
}

void CMainWindow::Refresh(const CDialogModel& model)
{
    setWindowTitle(Text(model.title));
    aboutAction_->setText(Text(model.aboutMenuText));
    aboutAction_->setVisible(!model.aboutMenuText.empty());
    helpMenu_->menuAction()->setVisible(!model.aboutMenuText.empty());

    // A radio that must lose its tick (no link allowed) cannot while its
    // group excludes; the group is restored below.
    std::vector<QAbstractButton*> radios;
    for (const DialogControl& control : model.Controls()) {
        if (control.kind != ControlKind::Radio) continue;
        if (auto* radio = qobject_cast<QAbstractButton*>(ControlWidget(control.id))) {
            radio->setAutoExclusive(false);
            radios.push_back(radio);
        }
    }

    for (const DialogControl& control : model.Controls()) {
        QWidget* widget = ControlWidget(control.id);
        if (!widget) continue;
        const QSignalBlocker quiet(widget);
        shown_[control.id] = control.shown;
        widget->setEnabled(control.enabled);
        switch (control.kind) {
        case ControlKind::Radio:
        case ControlKind::CheckBox:
        case ControlKind::Button: {
            auto* button = static_cast<QAbstractButton*>(widget);
            button->setText(Text(control.text));
            if (control.kind != ControlKind::Button) button->setChecked(control.value != 0);
            break;
        }
        case ControlKind::DropDownList: {
            auto* list = static_cast<QComboBox*>(widget);
            QStringList items;
            for (const std::string& item : control.items) items << Text(item);
            QStringList current;
            for (int i = 0; i < list->count(); ++i) current << list->itemText(i);
            if (items != current) {
                list->clear();
                list->addItems(items);
            }
            list->setCurrentIndex(control.value < list->count() ? control.value : -1);
            break;
        }
        case ControlKind::Edit: {
            auto* edit = static_cast<QLineEdit*>(widget);
            if (edit->text() != Text(control.text)) edit->setText(Text(control.text));
            break;
        }
        case ControlKind::IpAddress: static_cast<CIpAddressEdit*>(widget)->SetAddress(control.address); break;
        }
    }
    for (QAbstractButton* radio : radios) radio->setAutoExclusive(true);
    keptLabel_->setText(Text(model.keptBlockText));
    keptGroup_->setVisible(!model.keptBlockText.empty());
    productVersionsButton_->setEnabled(model.ProductVersionsEnabled());
    restoreButton_->setEnabled(model.keptBlockActions);
    moveAsideButton_->setEnabled(model.keptBlockActions);
    ApplyVisibility();
}

// Reads the registered widgets back into the model, so the model must have a control for each
// registered id. Labels and widgets kept outside the map, such as the trace path, are not part of
// it.
void CMainWindow::TakeControls(CDialogModel& model) const
{
    for (const auto& [id, widget] : widgets_) {
        DialogControl& control = model.Control(id);
        switch (control.kind) {
        case ControlKind::Radio:
        case ControlKind::CheckBox: control.value = static_cast<QAbstractButton*>(widget)->isChecked() ? 1 : 0; break;
        case ControlKind::Button: break;
        // With nothing selected this is -1, which Refresh turns back into an empty selection.
        case ControlKind::DropDownList: control.value = static_cast<QComboBox*>(widget)->currentIndex(); break;
        case ControlKind::Edit: control.text = static_cast<QLineEdit*>(widget)->text().toStdString(); break;
        case ControlKind::IpAddress:
            // A field over 255 gives no address: the model keeps its last one, and AddressRefused stops the commands.
            if (const auto address = static_cast<CIpAddressEdit*>(widget)->Address()) control.address = *address;
            break;
        }
    }
}

// Returns true when the caller must not go on, after telling the operator why and putting the
// focus in the offending field. A disabled address control is not checked, since its content is
// not in use.
bool CMainWindow::AddressRefused()
{
    auto* address = static_cast<CIpAddressEdit*>(ControlWidget(ControlId::IpAddress));
    if (!address->isEnabled() || address->InvalidField() < 0) return false;
    QMessageBox::warning(this, windowTitle(), address->Problem());
    QLineEdit* field = address->Field(address->InvalidField());
    field->setFocus();
    // With the text selected, the next digit typed replaces the wrong number.
    field->selectAll();
    return true;
}

// The common way in for registered buttons and radios, for Enter as Ok and for the close box as
// Cancel.
void CMainWindow::Dispatch(int id)
{
    if (!dialog_ || dialog_->Ended()) return;
    // The commands that reach the product go nowhere near an address the operator did not type.
    if ((id == ControlId::CheckCommButton || id == ControlId::UpdateButton) && AddressRefused()) return;
    // Among the ids that come this way, only Update runs as a stoppable command.
    RunCommand(id == ControlId::UpdateButton, [this, id] { dialog_->OnCommand(id); });
}

// Wraps each call into the dialog. While busy_ is above zero the close box, the trace controls and
// the handlers of the unregistered buttons do nothing.
void CMainWindow::RunCommand(bool stoppable, const std::function<void()>& command)
{
    // A count and not a flag, so that a command started inside another leaves the window busy
    // until the outer one returns.
    ++busy_;
    stoppable_ = stoppable;
    command();
    // A stop belongs to the run it was asked for in; the next command starts afresh.
    ClearStopRequest();
    stoppable_ = false;
    // Flushing after each command brings a write error to light next to the run it belongs to.
    // busy_ drops only afterwards, so the trace cannot be replaced while its error is being shown.
    if (trace_ && !trace_->Flush())
        QMessageBox::warning(this, QStringLiteral("Wire trace"),
                             QStringLiteral("The trace %1 is incomplete: %2")
                                 .arg(traceEdit_->text(), QString::fromStdString(trace_->Error())));
    --busy_;
}

// The dialog is gone before the window (it is made after the front end that
// owns the window, and ends first), so it is not touched here; it used the
// trace while it lived, and closing its links at its end still found the trace.
CMainWindow::~CMainWindow() = default;

void CMainWindow::ChooseTraceFile()
{
    if (busy_) return;
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Wire trace"), QString(),
                                                      QStringLiteral("Trace (*.txt);;All files (*)"));
    // A cancelled file dialog returns an empty path, which StartTrace would take as an order to
    // switch off, so the running trace is kept here.
    if (!path.isEmpty()) StartTrace(path);
}

// Returns 1 when the trace is running or was switched off as asked, and 0 when the window is busy
// or the file cannot be made. The old trace ends before the new file is tried, so after a failure
// there is no trace at all.
int CMainWindow::StartTrace(const QString& path)
{
    if (busy_) return 0;
    // The dialog holds a plain pointer to the trace, so it must let go before reset destroys the
    // object.
    if (dialog_) dialog_->SetLinkTrace(nullptr);
    trace_.reset();
    traceEdit_->clear();
    if (path.isEmpty()) return 1;
    std::string error;
    const int fd = CreatePrivateFile(path.toStdString(), error);
    if (fd < 0) {
        QMessageBox::warning(this, QStringLiteral("Wire trace"),
                             QStringLiteral("Cannot write the trace: %1").arg(QString::fromStdString(error)));
        return 0;
    }
    trace_ = std::make_unique<CWireTrace>(fd, RealClock());
    // trace_ stays the owner and the dialog only borrows. A dialog that is not there yet gets
    // nothing from this call.
    if (dialog_) dialog_->SetLinkTrace(trace_.get());
    // The path is shown only once the trace exists; RunCommand also reads it from here to name the
    // file in its warning.
    traceEdit_->setText(path);
    return 1;
}

void CMainWindow::DispatchKeptBlock(bool restore)
{
    if (!dialog_ || dialog_->Ended() || busy_) return;
    // Only restoring is held up by a refused address; moving the block aside goes ahead without
    // that check. The busy test comes first, so no box appears during a command.
    if (restore && AddressRefused()) return;
    RunCommand(restore, [this, restore] {
        if (restore)
            dialog_->OnRestoreParameters();
        else
            dialog_->OnDiscardParameters();
    });
}

void CMainWindow::DispatchProductVersions()
{
    // AddressRefused stands last because it opens a message box; the earlier tests end the chain
    // before that.
    if (!dialog_ || dialog_->Ended() || busy_ || AddressRefused()) return;
    RunCommand(false, [this] { (void)dialog_->OnProductVersions(); });
}

void CMainWindow::DispatchAbout()
{
    if (!dialog_ || dialog_->Ended() || busy_) return;
    RunCommand(false, [this] { dialog_->OnSysCommand(AboutCommand); });
}

void CMainWindow::keyPressEvent(QKeyEvent* event)
{
    // Enter presses the focused push button, elsewhere it is the dialog's OK
    // (which does nothing); Escape bypasses the dialog's keys. Neither closes the window.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        QWidget* focused = focusWidget();
        auto* button = qobject_cast<QAbstractButton*>(focused);
        // Check boxes and radios are abstract buttons too, but Enter on them goes to Ok and so
        // does not change a setting. The tool button test lets Enter open and close the advanced
        // panel.
        if (button && button->isEnabled() && (qobject_cast<QPushButton*>(focused) || qobject_cast<QToolButton*>(focused)))
            button->click();
        else
            Dispatch(ControlId::Ok);
        event->accept();
        return;
    }
    case Qt::Key_Escape:
        // Without a dialog Escape is swallowed. Otherwise PreTranslateKey decides: a nonzero
        // result ends the matter here, and zero passes the key to Qt's default handling.
        if (!dialog_ || dialog_->PreTranslateKey(EscapeKeyCode)) {
            event->accept();
            return;
        }
        break;
    default: break;
    }
    QWidget::keyPressEvent(event);
}

void CMainWindow::closeEvent(QCloseEvent* event)
{
    // With no dialog, or one that has ended, there is nothing left to ask and the window may
    // close.
    if (!dialog_ || dialog_->Ended()) {
        event->accept();
        return;
    }
    // The close box during a command would end the dialog under the running
    // operation; like any other input it does nothing until the command returns.
    if (busy_) {
        event->ignore();
        return;
    }
    // The close box only asks. Cancel goes to the dialog like a button's command, and the window
    // closes if the dialog has ended afterwards; otherwise the event is ignored and the window
    // stays open.
    Dispatch(ControlId::Cancel);
    if (dialog_->Ended())
        event->accept();
    else
        event->ignore();
}
