// kestrune-screenshots OUTDIR PACKAGE [--live]: renders the main window, its
// Help menu, its advanced panel, the Status window during an update and the
// version list to PNG files in OUTDIR, with PACKAGE as the loaded package.
// With --live the Status window is taken from a real update of MAIN over
// COM1 (KESTRUNE_COM1 naming the simulated product); without it, or if that
// update shows no bar, from a sample step.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>

#include "app/updater_dlg.h"
#include "main_window.h"
#include "platform/clock.h"
#include "program_icon.h"
#include "qt_front_end.h"
#include "status_dlg.h"
#include "version_dlg.h"

namespace {

// The widget with a plain drawn title bar above it: there is no window
// manager under Xvfb to draw the real one.
QImage Framed(QWidget* widget)
{
    QCoreApplication::processEvents();
    const QPixmap content = widget->grab();
    constexpr int bar = 26;
    QImage image(content.width() + 2, content.height() + bar + 1, QImage::Format_ARGB32);
    image.fill(QColor(0x3c, 0x3f, 0x41));
    QPainter p(&image);
    p.drawPixmap(1, bar, content);
    p.drawPixmap(5, 4, ProgramIcon().pixmap(18, 18));
    p.setPen(Qt::white);
    QFont font = QApplication::font();
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(28, 0, image.width() - 32, bar), Qt::AlignVCenter | Qt::AlignLeft, widget->windowTitle());
    return image;
}

bool Save(const QImage& image, const std::filesystem::path& path)
{
    const bool saved = image.save(QString::fromStdString(path.string()), "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "could not write", path.c_str());
    return saved;
}

// Takes the Status window once the bar of a write is well under way.
class ShotFrontEnd : public CQtFrontEnd {
public:
    std::function<void(CStatusDlg*)> onBar;
    void ShowStatus(const std::string& text, bool showBar, int percent) override
    {
        CQtFrontEnd::ShowStatus(text, showBar, percent);
        if (showBar && percent >= 40 && onBar && StatusWindow()) {
            PumpMessages();
            onBar(StatusWindow());
            onBar = nullptr;
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setWindowIcon(ProgramIcon());
    QApplication::setQuitOnLastWindowClosed(false);
    const bool live = argc == 4 && std::strcmp(argv[3], "--live") == 0;
    if (argc != 3 && !live) {
        std::fprintf(stderr, "usage: kestrune-screenshots OUTDIR PACKAGE [--live]\n");
        return 2;
    }
    const std::filesystem::path out = std::filesystem::absolute(argv[1]);
    const std::filesystem::path package = std::filesystem::absolute(argv[2]);

    // A folder of its own as program and working folder.
    char pattern[] = "/tmp/kestrune-shots-XXXXXX";
    const std::filesystem::path home = mkdtemp(pattern);
    const std::filesystem::path copy = home / (live ? "chosen.bin" : "KPLZ_MDX770RQ_R0039.bin");
    std::filesystem::copy_file(package, copy);
    std::filesystem::current_path(home);
    setenv("KESTRUNE_HOME", home.c_str(), 1);
    std::filesystem::create_directories(out);

    // Message boxes of a live run are answered at once.
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::printf("box: %s\n", box->text().toStdString().c_str());
            box->accept();
        }
    });
    boxes.start(50);

    bool ok = true;
    {
        ShotFrontEnd frontEnd;
        StartOptions options;
        if (live) options.packagePath = copy.string();  // the Select path keeps the package's options
        CUpdaterDlg dialog(frontEnd, RealClock(), {}, options);
        dialog.OnInitDialog();
        if (dialog.Ended()) {
            std::fprintf(stderr, "kestrune-screenshots: the package did not load\n");
            return 1;
        }
        frontEnd.Attach(dialog);
        CMainWindow& window = frontEnd.MainWindow();
        window.show();
        ok &= Save(Framed(&window), out / "main-window.png");

        // The Help menu open over the window.
        for (QObject* owner : window.AboutAction()->associatedObjects()) {
            auto* menu = qobject_cast<QMenu*>(owner);
            if (!menu) continue;
            auto* bar = window.findChild<QMenuBar*>();
            const QRect item = bar->actionGeometry(menu->menuAction());
            menu->popup(bar->mapToGlobal(item.bottomLeft()));
            QCoreApplication::processEvents();
            QImage image = Framed(&window);
            QPainter p(&image);
            p.drawPixmap(1 + item.left(), 26 + bar->mapTo(&window, item.bottomLeft()).y() + 1, menu->grab());
            p.end();
            menu->hide();
            ok &= Save(image, out / "help-menu.png");
        }

        window.SetAdvancedOpen(true);
        ok &= Save(Framed(&window), out / "advanced-panel.png");

        bool statusTaken = false;
        frontEnd.onBar = [&](CStatusDlg* status) { statusTaken = Save(Framed(status), out / "status-window.png"); };
        if (live) {
            // MAIN alone, written even if the product has its version already.
            using namespace ControlId;
            qobject_cast<QRadioButton*>(window.ControlWidget(RadioSelect))->click();
            for (int id = FirstTargetBox; id <= LastTargetBox; ++id) {
                auto* box = qobject_cast<QCheckBox*>(window.ControlWidget(id));
                if (box->isChecked() != (box->text() == "01:MAIN") && box->isEnabled()) box->click();
            }
            if (auto* skip = qobject_cast<QCheckBox*>(window.ControlWidget(SkipBox)); skip->isChecked()) skip->click();
            window.SetAdvancedOpen(false);
            // Pressed as the operator presses it, so that the Status window has its Stop button.
            qobject_cast<QAbstractButton*>(window.ControlWidget(UpdateButton))->click();
        }
        if (!statusTaken) {
            // Target 3 of 5 being written, as the controller words it.
            dialog.State().targetsSelected = 5;
            dialog.State().targetsDone = 3;
            dialog.ShowProgress(3, RunActivity::Updating, "Updating...", 1, 42);
        }
        dialog.CloseStatusWindow();
        ok &= statusTaken;

        QTimer::singleShot(200, [&] {
            if (auto* versions = qobject_cast<CVersionDlg*>(QApplication::activeModalWidget())) {
                ok &= Save(Framed(versions), out / "version-dialog.png");
                versions->reject();
            }
        });
        dialog.OnCommand(ControlId::CheckVersionButton);
        dialog.DeleteWorkFiles();
    }
    std::filesystem::remove_all(home);
    return ok ? 0 : 1;
}
