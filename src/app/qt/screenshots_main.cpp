// kestrune-screenshots OUTDIR PACKAGE: renders the main window, its advanced
// panel, the Status window during an update step and the version list to
// PNG files in OUTDIR, with PACKAGE as the loaded package.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include "app/updater_dlg.h"
#include "main_window.h"
#include "platform/clock.h"
#include "program_icon.h"
#include "qt_front_end.h"
#include "status_dlg.h"
#include "version_dlg.h"

namespace {

bool Save(QWidget* widget, const std::string& path)
{
    QCoreApplication::processEvents();
    const bool saved = widget->grab().save(QString::fromStdString(path), "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "could not write", path.c_str());
    return saved;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setWindowIcon(ProgramIcon());
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrune-screenshots OUTDIR PACKAGE\n");
        return 2;
    }
    const std::filesystem::path out = std::filesystem::absolute(argv[1]);
    const std::filesystem::path package = std::filesystem::absolute(argv[2]);

    // A folder of its own as program and working folder, with the package as the default one.
    char pattern[] = "/tmp/kestrune-shots-XXXXXX";
    const std::filesystem::path home = mkdtemp(pattern);
    std::filesystem::copy_file(package, home / "KPLZ_MDX770RQ_R0039.bin");
    std::filesystem::current_path(home);
    setenv("KESTRUNE_HOME", home.c_str(), 1);
    std::filesystem::create_directories(out);

    bool ok = true;
    {
        CQtFrontEnd frontEnd;
        CUpdaterDlg dialog(frontEnd, RealClock(), {});
        dialog.OnInitDialog();
        frontEnd.Attach(dialog);
        CMainWindow& window = frontEnd.MainWindow();
        window.show();
        ok &= Save(&window, out / "main-window.png");

        window.SetAdvancedOpen(true);
        ok &= Save(&window, out / "advanced-panel.png");
        window.SetAdvancedOpen(false);

        // Target 3 of 5 being written, as the controller words it.
        dialog.State().targetsSelected = 5;
        dialog.State().targetsDone = 3;
        dialog.ShowProgress(3, "Updating...", 1, 42);
        if (CStatusDlg* status = frontEnd.StatusWindow()) ok &= Save(status, out / "status-window.png");
        dialog.CloseStatusWindow();

        QTimer::singleShot(200, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* versions = qobject_cast<CVersionDlg*>(top); versions && versions->isVisible()) {
                    ok &= Save(versions, out / "version-dialog.png");
                    versions->reject();
                }
            }
        });
        dialog.OnCommand(ControlId::CheckVersionButton);
        dialog.DeleteWorkFiles();
    }
    std::filesystem::remove_all(home);
    return ok ? 0 : 1;
}
