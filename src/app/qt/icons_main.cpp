// kestrune-icons OUTDIR: writes the program's icon, as the window draws it, to
// OUTDIR/NxN/apps/kestrune.png for the desktop's icon theme (hicolor).
#include <cstdio>
#include <filesystem>
#include <string>

#include <QGuiApplication>
#include <QPixmap>

#include "program_icon.h"

// Returns 2 for a wrong argument count, 1 at the first image that cannot be written and 0
// otherwise; images saved before a failure stay in place.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: kestrune-icons OUTDIR\n", stderr);
        return 2;
    }
    // Pixmaps need a running QGuiApplication, so it is made before the icon.
    QGuiApplication application(argc, argv);
    const QIcon icon = ProgramIcon();
    for (const QSize& size : icon.availableSizes()) {
        const std::string name = std::to_string(size.width()) + "x" + std::to_string(size.height());
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / name / "apps";
        // A folder that already exists is accepted, so a second run writes over the first one's
        // images.
        std::filesystem::create_directories(folder);
        const std::filesystem::path file = folder / "kestrune.png";
        if (!icon.pixmap(size).save(QString::fromStdString(file.string()), "PNG")) {
            std::fprintf(stderr, "kestrune-icons: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    return 0;
}
