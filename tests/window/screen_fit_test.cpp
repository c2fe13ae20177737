// The window on the screen it has: every control can be reached (scrolled
// to, where the advanced panel scrolls) and the window stays inside the
// screen as it grows. Run on the test platform's screen and, under Xvfb, at
// 1024x768 and 1920x1080 (KESTRUNE_TEST_SCREEN names the size expected);
// pictures of each state go to KESTRUNE_SCREENSHOTS when it is set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>

#include "update/kept_parameter_block.h"
#include "window_fixture.h"

namespace {

class WindowFitTest : public WindowTest {
protected:
    void SetUp() override
    {
        if (const char* expected = std::getenv("KESTRUNE_TEST_SCREEN")) {
            const QSize size = QGuiApplication::primaryScreen()->size();
            ASSERT_EQ(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString(), expected);
        }
    }

    void KeepABlock()
    {
        std::filesystem::create_directories(folder.File("Work"));
        KeptBlockMark mark;
        mark.startAddress = 0x1000;
        mark.endAddress = 0x17FF;
        mark.size = 4;
        mark.link = "ethernet";
        mark.source = "127.0.151.7:5000";
        mark.modelCode = "0009";
        mark.time = "2024-05-06 07:08:09";
        ASSERT_EQ(WriteKeptBlockMark(folder.File("Work/parameter.pending"), mark), 1);
        std::ofstream(folder.File("Work/parameter.bin"), std::ios::binary) << "abcd";
    }

    // Every control the window shows now, scrolled into view where it scrolls,
    // is whole on the window and the window is whole on the screen.
    void ExpectEveryControlReachable(const std::string& state)
    {
        QCoreApplication::processEvents();
        const QRect screen = Window().screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(Window().frameGeometry()))
            << state << ": window " << Rect(Window().frameGeometry()) << " on screen " << Rect(screen);
        Save(state);
        auto* scroll = Window().findChild<QScrollArea*>();
        int checked = 0;
        for (QWidget* control : Window().findChildren<QWidget*>()) {
            const bool isControl = qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control) ||
                                   qobject_cast<QLineEdit*>(control);
            if (!isControl || !control->isVisibleTo(&Window())) continue;
            if (scroll && scroll->widget()->isAncestorOf(control)) {
                // The whole control (ensureWidgetVisible would settle for a line edit's cursor).
                const QRect inPanel(control->mapTo(scroll->widget(), QPoint(0, 0)), control->size());
                scroll->ensureVisible(inPanel.center().x(), inPanel.center().y(), inPanel.width() / 2 + 1,
                                      inPanel.height() / 2 + 1);
                QCoreApplication::processEvents();
            }
            const QRect shown = control->visibleRegion().boundingRect();
            const QRect global(control->mapToGlobal(QPoint(0, 0)), control->size());
            EXPECT_EQ(shown, control->rect()) << state << ": " << Name(control) << " is cut to " << Rect(shown);
            EXPECT_TRUE(screen.contains(global)) << state << ": " << Name(control) << " at " << Rect(global);
            ++checked;
        }
        EXPECT_GT(checked, 10) << state;
    }

    static std::string Rect(const QRect& r)
    {
        return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString();
    }
    static std::string Name(QWidget* control)
    {
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(control)) text = button->text();
        return std::string(control->metaObject()->className()) + " \"" + text.toStdString() + "\"";
    }

    // The screen as the operator would see it: the window drawn where it is.
    void Save(const std::string& state)
    {
        const char* pictures = std::getenv("KESTRUNE_SCREENSHOTS");
        if (!pictures) return;
        std::filesystem::create_directories(pictures);
        const QScreen* screen = Window().screen();
        QImage image(screen->size(), QImage::Format_RGB32);
        image.fill(QColor(0x30, 0x50, 0x70));
        QPainter painter(&image);
        painter.drawPixmap(Window().geometry().topLeft() - screen->geometry().topLeft(), Window().grab());
        painter.end();
        const std::string name = QStringLiteral("window-%1x%2-")
                                     .arg(screen->size().width())
                                     .arg(screen->size().height())
                                     .toStdString() +
                                 state + ".png";
        image.save(QString::fromStdString((std::filesystem::path(pictures) / name).string()), "PNG");
    }
};

TEST_F(WindowFitTest, EveryControlIsReachableFoldedAndOpen)
{
    Start(ThreeTargets(3, {"MW:ON", "BP:ON"}), /*throughSelect=*/true);
    ExpectEveryControlReachable("folded");
    Window().SetAdvancedOpen(true);
    ExpectEveryControlReachable("advanced");
    Window().SetAdvancedOpen(false);
    ExpectEveryControlReachable("folded-again");
}

TEST_F(WindowFitTest, AKeptBlockIsOnTheFaceAndTheGrownWindowStaysOnScreen)
{
    KeepABlock();
    Start(ThreeTargets(3, {"MW:ON", "BP:ON"}), /*throughSelect=*/true);
    EXPECT_TRUE(Window().KeptBlockGroup()->isVisible()) << "the kept block is hidden in the folded panel";
    EXPECT_TRUE(Window().RestoreButton()->isVisible());
    ExpectEveryControlReachable("kept-folded");

    // Low on the screen and to the right, then grown: it moves back on.
    const QRect screen = Window().screen()->availableGeometry();
    Window().move(screen.right() - Window().frameGeometry().width(), screen.bottom() - Window().frameGeometry().height());
    QCoreApplication::processEvents();
    Window().SetAdvancedOpen(true);
    ExpectEveryControlReachable("kept-advanced-grown");
}

}  // namespace
