/*
 * Paints one vector drawing at six pixel sizes and gathers the pixmaps in a QIcon, so that Qt can
 * choose a close size instead of scaling a single bitmap.
 */
#include "program_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap DrawIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes below are laid out on a 64 by 64 grid. At size 16 the factor is 0.25, so the
    // 60-unit tile comes out 15 pixels wide.
    p.scale(size / 64.0, size / 64.0);

    // Background tile.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x4e, 0x79));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);

    // The chip with its pins.
    p.setBrush(QColor(0xe8, 0xee, 0xf4));
    for (int i = 0; i < 4; ++i) {
        // Pins start at 20, 27.5, 35 and 42.5, inside the chip body's span of 16 to 48.
        const double x = 20 + i * 7.5;
        p.drawRect(QRectF(x, 24, 3, 6));
        p.drawRect(QRectF(x, 52, 3, 6));
    }
    p.setBrush(QColor(0x2b, 0x2b, 0x2b));
    p.setPen(QPen(QColor(0xe8, 0xee, 0xf4), 2));
    p.drawRoundedRect(QRectF(16, 30, 32, 22), 3, 3);

    // The arrow: firmware going down into the chip.
    QPainterPath arrow;
    arrow.moveTo(28, 6);
    arrow.lineTo(36, 6);
    arrow.lineTo(36, 16);
    arrow.lineTo(42, 16);
    arrow.lineTo(32, 27);
    arrow.lineTo(22, 16);
    arrow.lineTo(28, 16);
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x6c, 0xd1, 0x6c));
    p.drawPath(arrow);
    return pixmap;
}

}  // namespace

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(DrawIcon(size));
    return icon;
}
