/*
 * Paints the icon in layers, each over the last: the tile with its rim, the lamps, then the play
 * mark.
 */
#include "app/icon_picture.h"

#include <QPainter>
#include <QPainterPath>

namespace np {

QImage NeonplayIcon() {
    constexpr int kSize = 32;
    QImage icon(kSize, kSize, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing, true);

    // Dark tile with a thin neon rim.
    QPainterPath tile;
    tile.addRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    p.fillPath(tile, QColor(0x14, 0x16, 0x22));
    // Half the 1.5 pen lies outside the tile's edge at 1, so the rim starts at 0.25 and is not cut
    // off.
    p.setPen(QPen(QColor(0x2e, 0xe6, 0xd6), 1.5));
    p.drawPath(tile);

    // A 4 × 4 lattice of lamps in show colours.
    static const QColor kLamps[4] = {QColor(0xff, 0x3c, 0xac), QColor(0xff, 0xd2, 0x3f),
                                     QColor(0x2e, 0xe6, 0xd6), QColor(0x7a, 0x5c, 0xff)};
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            // Colours run along diagonals: each row starts one colour later and wraps after the
            // fourth.
            p.setBrush(kLamps[(row + col) % 4]);
            // A step of 5.5 leaves gaps of 1.5 between lamps 4 wide; the last ends at 26.5.
            p.drawRoundedRect(QRectF(6 + col * 5.5, 6 + row * 5.5, 4, 4), 1, 1);
        }
    }

    // A play mark over the lattice.
    QPainterPath play;
    play.moveTo(12, 10);
    play.lineTo(23, 16);
    play.lineTo(12, 22);
    play.closeSubpath();
    p.setBrush(QColor(255, 255, 255, 235));
    p.setPen(QPen(QColor(0x14, 0x16, 0x22), 1.5));
    p.drawPath(play);
    return icon;
}

}  // namespace np
