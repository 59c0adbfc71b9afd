/*
 * Paints the icon as vector strokes, so one drawing serves all sizes. Each shape is a path handed
 * to DrawTube, which lays its strokes in the painter's scaled coordinates, so the glow grows with
 * the icon.
 */
#include "core/app_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace np {
namespace {

// A neon tube: wide faint strokes for the glow, then the bright core.
void DrawTube(QPainter& p, const QPainterPath& path, QColor colour) {
    // Widest and faintest first: each narrower stroke lies over the last, so opacity builds up
    // towards the middle.
    const struct {
        qreal width;
        int alpha;
    } layers[] = {{6.0, 40}, {4.0, 80}, {2.4, 170}};
    for (const auto& layer : layers) {
        QColor c = colour;
        c.setAlpha(layer.alpha);
        p.setPen(QPen(c, layer.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
    }
    p.setPen(QPen(colour.lighter(160), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

}  // namespace

QImage AppIcon() {
    return AppIcon(32);
}

QImage AppIcon(int size) {
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 32-pixel grid.
    p.scale(size / 32.0, size / 32.0);
    p.setBrush(Qt::NoBrush);

    QPainterPath ring;
    // The ring spans 4.5 to 27.5; half of the widest stroke adds 3, so the glow ends at 1.5 and
    // 30.5, inside the 32-unit grid.
    ring.addEllipse(QRectF(4.5, 4.5, 23, 23));
    DrawTube(p, ring, QColor(0, 200, 255));

    QPainterPath letter;
    letter.moveTo(11.5, 21.5);
    letter.lineTo(11.5, 10.5);
    letter.lineTo(20.5, 21.5);
    letter.lineTo(20.5, 10.5);
    DrawTube(p, letter, QColor(255, 40, 200));
    // Painting must be over before the image it draws on is returned.
    p.end();
    return icon;
}

QImage IconPicture() {
    return AppIcon().scaled(kIconPictureWidth, kIconPictureHeight, Qt::IgnoreAspectRatio,
                            Qt::SmoothTransformation);
}

}  // namespace np
