#include "screen_fit.h"

#include <QScreen>
#include <QScrollBar>
#include <QWindow>
#include <QWidget>

void FitWindowToScreen(QWidget& window, QSize wanted)
{
    const QScreen* screen = window.screen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    // The window manager's frame around the window (none before it is shown).
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    const QSize size = wanted.boundedTo(available.size() - frame);
    if (window.size() != size) window.resize(size);
    if (!window.isVisible()) return;  // the window manager places it when it is shown

    QRect placed(window.frameGeometry().topLeft(), size + frame);
    // The right and bottom edges first, so that the title bar stays on screen.
    if (placed.right() > available.right()) placed.moveRight(available.right());
    if (placed.bottom() > available.bottom()) placed.moveBottom(available.bottom());
    if (placed.left() < available.left()) placed.moveLeft(available.left());
    if (placed.top() < available.top()) placed.moveTop(available.top());
    if (placed.topLeft() != window.frameGeometry().topLeft()) window.move(placed.topLeft());
}

QSize CFullScrollArea::sizeHint() const
{
    if (!widget()) return QScrollArea::sizeHint();
    const int frame = 2 * frameWidth();
    // Room for the vertical bar, so that a panel cut short never scrolls sideways too.
    return widget()->sizeHint() + QSize(frame + verticalScrollBar()->sizeHint().width(), frame);
}
