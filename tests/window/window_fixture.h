// The window against the real controller: a folder of its own with the
// default package, a front end that notes every status text as the Status
// window shows it, and a watcher that answers the modal boxes.
#pragma once
#include <algorithm>
#include <filesystem>
#include <ostream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include "support/package_bytes.h"
#include "app/temp_folder.h"
#include "app/updater_dlg.h"
#include "main_window.h"
#include "platform/clock.h"
#include "qt_front_end.h"
#include "status_dlg.h"

// The bound of a wait for a window event that comes at once unless something
// is broken: far above what a loaded machine takes, well below ctest's limit.
constexpr int kWindowWaitMs = 30000;

// Makes window the active one. The request is made again on each try: the
// system can drop one while another window is going away.
inline bool MakeActive(QWidget& window)
{
    constexpr int kTryMs = 200;
    for (int waited = 0; waited < kWindowWaitMs; waited += kTryMs) {
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        if (QTest::qWaitForWindowActive(&window, kTryMs)) return true;
    }
    return false;
}

// One status text as the Status window showed it.
struct ShownStatus {
    std::string text;     // what the window's line reads
    bool barVisible = false;
    int barValue = 0;
};

class RecordingQtFrontEnd : public CQtFrontEnd {
public:
    std::vector<ShownStatus> statuses;
    std::vector<std::string> events;  // "beep:HZ:MS", "box"
    // Called after each status text is on screen.
    std::function<void()> onStatusShown;

    void ShowStatus(const std::string& text, bool showBar, int percent) override
    {
        CQtFrontEnd::ShowStatus(text, showBar, percent);
        ShownStatus shown;
        if (CStatusDlg* window = StatusWindow()) {
            shown.text = window->Text()->text().toStdString();
            shown.barVisible = window->Bar()->isVisibleTo(window);
            shown.barValue = window->Bar()->value();
        }
        statuses.push_back(shown);
        if (onStatusShown) onStatusShown();
    }
    void Beep(int frequencyHz, int durationMs) override
    {
        events.push_back("beep:" + std::to_string(frequencyHz) + ":" + std::to_string(durationMs));
    }
    void Alert(const std::string& caption, const std::string& text, AlertIcon icon) override
    {
        events.push_back(std::string("box") + (StatusWindow() ? " over status" : ""));
        CQtFrontEnd::Alert(caption, text, icon);
    }
};

// A message box as the watcher found it.
struct SeenBox {
    std::string caption;
    std::string text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

inline std::ostream& operator<<(std::ostream& out, const SeenBox& box)
{
    return out << "[" << box.caption << "] " << box.text << " (icon " << int(box.icon) << ")";
}

// Polls for the application's modal window and hands it to onModal, which
// must close it. Message boxes are noted and answered with OK by default.
// A window counts as handled only once it is gone: while it stays up it is
// answered again on every poll (a file dialog's accept() does nothing until
// its model has seen the chosen file), so handlers must be safe to repeat.
// One that never goes is failed and rejected, so the test ends instead of
// hanging.
class ModalWatcher {
public:
    std::vector<SeenBox> boxes;
    // Called with each message box before it is answered.
    std::function<void(QMessageBox*)> beforeOk;
    // Other modal windows (file dialog, version list); must close them.
    std::function<void(QWidget*)> onOtherModal;

    ModalWatcher()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }

private:
    // Answers left unheeded before the window is given up on; counted in
    // polls, not time, so a slow machine only waits longer.
    static constexpr int kAnswersBeforeGivingUp = 2000;

    void Poll()
    {
        // A window hidden or deleted is gone: one shown later (even at the
        // same address) is a new one.
        std::erase_if(seen_, [](const QPointer<QWidget>& window) { return !window || !window->isVisible(); });
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box && !onOtherModal) return;  // not this watcher's to close
        if (std::find(seen_.begin(), seen_.end(), modal) == seen_.end()) {
            seen_.emplace_back(modal);
            answers_ = 0;
            if (box) boxes.push_back({box->windowTitle().toStdString(), box->text().toStdString(), box->icon()});
        } else if (modal != current_) {
            answers_ = 0;  // back to one under a window now gone
        }
        current_ = modal;
        if (++answers_ > kAnswersBeforeGivingUp) {
            ADD_FAILURE() << "the modal window \"" << modal->windowTitle().toStdString() << "\" was not closed";
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
            return;
        }
        if (box) {
            if (beforeOk) beforeOk(box);
            if (box->isVisible())
                if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
        } else if (onOtherModal) {
            onOtherModal(modal);
        }
    }

    QTimer timer_;
    std::vector<QPointer<QWidget>> seen_;  // shown and not yet gone
    QPointer<QWidget> current_;
    int answers_ = 0;
};

// Two RS-232C targets and the network module by default.
inline PackageRecipe ThreeTargets(uint32_t linkFlags = 3, std::vector<std::string> options = {})
{
    PackageRecipe recipe;
    recipe.linkFlags = linkFlags;
    recipe.optionLines = std::move(options);
    PackageImage main;
    PackageImage sub;
    sub.targetId = 2;
    sub.name = "SUB";
    sub.versionText = "02.05";
    PackageImage net;
    net.targetId = 12;
    net.name = "NET";
    net.versionLabel = "V2.5.0";
    net.linkInfo = 0x030004;  // network module bootloader only, image kind (i)
    recipe.images = {main, sub, net};
    return recipe;
}

class WindowTest : public ::testing::Test {
protected:
    // Writes recipe as the default package (or as chosen.bin, loaded through
    // the Select path) and runs the start-up; the window is then on screen.
    void Start(const PackageRecipe& recipe, bool throughSelect = false, IClock* clock = nullptr)
    {
        StartOptions options;
        options.runHistory = history;
        if (throughSelect) {
            WritePackageFile(folder.File("chosen.bin"), recipe);
            options.packagePath = folder.File("chosen.bin");
        } else {
            WritePackageFile(folder.File("KPLZ_MDX770RQ_R0039.bin"), recipe);
        }
        dialog = std::make_unique<CUpdaterDlg>(frontEnd, clock ? *clock : virtualClock, std::vector<std::string>{},
                                               options);
        dialog->OnInitDialog();
        ASSERT_FALSE(dialog->Ended()) << "the package did not load";
        frontEnd.Attach(*dialog);
        Window().show();
        QCoreApplication::processEvents();
        frontEnd.statuses.clear();  // the load's texts
    }

    // The same with a package file built elsewhere (the demo package).
    void StartWithPackageFile(const std::string& source, IClock& clock, bool throughSelect = false)
    {
        StartOptions options;
        if (throughSelect) {
            std::filesystem::copy_file(source, folder.File("chosen.bin"));
            options.packagePath = folder.File("chosen.bin");
        } else {
            std::filesystem::copy_file(source, folder.File("KPLZ_MDX770RQ_R0039.bin"));
        }
        dialog = std::make_unique<CUpdaterDlg>(frontEnd, clock, std::vector<std::string>{}, options);
        dialog->OnInitDialog();
        ASSERT_FALSE(dialog->Ended()) << "the package did not load";
        frontEnd.Attach(*dialog);
        Window().show();
        QCoreApplication::processEvents();
        frontEnd.statuses.clear();  // the load's texts
    }

    CMainWindow& Window() { return frontEnd.MainWindow(); }
    template <class T> T* Control(int id) { return qobject_cast<T*>(Window().ControlWidget(id)); }
    bool Enabled(int id) { return Window().ControlWidget(id)->isEnabled(); }

    TempProgramFolder folder;
    IRunHistory* history = nullptr;  // set before Start to see the window's records
    CVirtualClock virtualClock;
    RecordingQtFrontEnd frontEnd;
    std::unique_ptr<CUpdaterDlg> dialog;
};
