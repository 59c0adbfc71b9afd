/*
 * Gives the player its dark look: a palette over the Fusion style, a style sheet for the named
 * parts of the window, and tool icons painted at run time instead of loaded from image files.
 * ToolIcon() paints the same glyph in several colours through GlyphPixmap() and DrawGlyph(), one
 * for each button state. The palette, the icons and the sheet have to be kept in tune by hand,
 * since the sheet repeats the colours as text.
 */
#include "app/look.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QStyleFactory>

namespace np {

namespace {

const QColor kWindow(0x1d, 0x1f, 0x27);
const QColor kBase(0x15, 0x16, 0x1d);
const QColor kText(0xdc, 0xde, 0xe6);
const QColor kAccent(0x2e, 0xe6, 0xd6);
const QColor kDimText(0x70, 0x74, 0x80);

// Coordinates are on a grid of 20 by 20 units, whatever the real pixel size. Pen and brush start
// in the glyph's colour, so shapes are filled unless a case takes the brush away.
void DrawGlyph(QPainter& p, TToolGlyph glyph, const QColor& colour) {
    p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(colour);
    // Draws a filled arrowhead inside the box x, y, w, h, with its tip halfway down the right or
    // the left side. It uses the brush that is set at the time of the call.
    auto triangle = [&](qreal x, qreal y, qreal w, qreal h, bool right) {
        QPainterPath t;
        if (right) {
            t.moveTo(x, y);
            t.lineTo(x + w, y + h / 2);
            t.lineTo(x, y + h);
        } else {
            t.moveTo(x + w, y);
            t.lineTo(x, y + h / 2);
            t.lineTo(x + w, y + h);
        }
        t.closeSubpath();
        p.drawPath(t);
    };
    switch (glyph) {
        case TToolGlyph::Open: {
            p.setBrush(Qt::NoBrush);
            QPainterPath folder;
            folder.moveTo(3, 6);
            folder.lineTo(8, 6);
            folder.lineTo(10, 8);
            folder.lineTo(17, 8);
            folder.lineTo(17, 16);
            folder.lineTo(3, 16);
            folder.closeSubpath();
            p.drawPath(folder);
            break;
        }
        case TToolGlyph::Export:
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(3, 5, 11, 10), 1.5, 1.5);
            // The outline was drawn without a brush; the arrowhead needs it back to be solid.
            p.setBrush(colour);
            triangle(14, 6.5, 4, 7, true);
            break;
        case TToolGlyph::Play:
            triangle(6, 4, 10, 12, true);
            break;
        case TToolGlyph::Stop:
            p.drawRect(QRectF(5.5, 5.5, 9, 9));
            break;
        case TToolGlyph::Loop: {
            p.setBrush(Qt::NoBrush);
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
            // The arc starts at 30 degrees and spans 300, which leaves a gap of 60 degrees on the
            // right for the arrowhead.
            p.drawArc(QRectF(4, 4, 12, 12), 30 * 16, 300 * 16);
            p.setBrush(colour);
            triangle(13, 2.5, 4.5, 5, true);
            break;
        }
        case TToolGlyph::First:
            p.drawLine(QPointF(5, 5), QPointF(5, 15));
            triangle(7, 5, 8, 10, false);
            break;
        case TToolGlyph::Last:
            p.drawLine(QPointF(15, 5), QPointF(15, 15));
            triangle(5, 5, 8, 10, true);
            break;
        case TToolGlyph::Next:
            // Two arrowheads side by side, from 3 to 10 and from 10 to 17, so that together they
            // are centred in the 20 units.
            triangle(3, 5, 7, 10, true);
            triangle(10, 5, 7, 10, true);
            break;
        case TToolGlyph::Prior:
            triangle(3, 5, 7, 10, false);
            triangle(10, 5, 7, 10, false);
            break;
        case TToolGlyph::FullScreen:
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(QPolygonF({{3, 7}, {3, 3}, {7, 3}}));
            p.drawPolyline(QPolygonF({{13, 3}, {17, 3}, {17, 7}}));
            p.drawPolyline(QPolygonF({{17, 13}, {17, 17}, {13, 17}}));
            p.drawPolyline(QPolygonF({{7, 17}, {3, 17}, {3, 13}}));
            break;
    }
}

QPixmap GlyphPixmap(TToolGlyph glyph, const QColor& colour) {
    constexpr int kScale = 2;  // crisp on high-density screens as well
    QPixmap pixmap(20 * kScale, 20 * kScale);
    // The pixmap has 40 x 40 pixels but counts as 20 x 20 units, so DrawGlyph() needs no scaling.
    // This must be set before the painter is opened on it.
    pixmap.setDevicePixelRatio(kScale);
    // A new pixmap holds undefined pixels; without the fill they would show around the glyph.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    DrawGlyph(p, glyph, colour);
    return pixmap;
}

}  // namespace

// The accent colour marks both the button under the mouse and a button that is switched on, such
// as the loop button. Disabled buttons get the dim colour of disabled text.
QIcon ToolIcon(TToolGlyph glyph) {
    QIcon icon;
    icon.addPixmap(GlyphPixmap(glyph, kText), QIcon::Normal);
    icon.addPixmap(GlyphPixmap(glyph, kAccent), QIcon::Active);
    icon.addPixmap(GlyphPixmap(glyph, kAccent), QIcon::Normal, QIcon::On);
    icon.addPixmap(GlyphPixmap(glyph, kDimText), QIcon::Disabled);
    return icon;
}

void ApplyNeonplayLook(QApplication& app) {
    // The factory returns null for a style it does not have; the application then keeps its style
    // and still gets the palette.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
    QPalette pal;
    pal.setColor(QPalette::Window, kWindow);
    pal.setColor(QPalette::WindowText, kText);
    pal.setColor(QPalette::Base, kBase);
    pal.setColor(QPalette::AlternateBase, kWindow);
    pal.setColor(QPalette::Text, kText);
    pal.setColor(QPalette::Button, QColor(0x26, 0x29, 0x33));
    pal.setColor(QPalette::ButtonText, kText);
    pal.setColor(QPalette::Highlight, QColor(0x1f, 0x9e, 0x94));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::ToolTipBase, QColor(0x26, 0x29, 0x33));
    pal.setColor(QPalette::ToolTipText, kText);
    pal.setColor(QPalette::Link, kAccent);
    pal.setColor(QPalette::PlaceholderText, kDimText);
    // setColor() without a group sets the colour for all groups, so the dim colours for disabled
    // text have to come after the general ones or they would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, kDimText);
    app.setPalette(pal);
}

// The text is built at the first call and lives until the program ends, so the reference stays
// valid.
const QString& NeonplayStyleSheet() {
    // Names after # are object names: a widget takes its rule only when setObjectName() was given
    // exactly the same text, and renaming a widget silently loses its style.
    static const QString sheet = QStringLiteral(R"(
#Panel1, #Panel3 { background: #1d1f27; }
#Panel2 { background: #000000; }
#Panel5 { background: #000000; }
#SeSkinToolBar1 { border: none; spacing: 2px; background: transparent; }
#SeSkinToolBar1 QToolButton { border: 1px solid transparent; border-radius: 4px; padding: 2px; }
#SeSkinToolBar1 QToolButton:hover { border-color: #2ee6d6; background: #262a34; }
#SeSkinToolBar1 QToolButton:checked { background: #16414a; border-color: #1f9e94; }
#Panel4 { border-top: 1px solid #2a2d38; }
#Divider { color: #2a2d38; }
#SeSkinStatusBar1 QLabel { color: #9aa0ad; border-right: 1px solid #2a2d38; padding-left: 2px; }
#SeSkinButton3 { border: none; color: #2ee6d6; background: transparent; padding: 0 6px; }
#SeSkinButton3:hover { text-decoration: underline; }
QMenu::separator { height: 1px; background: #3a3e4c; margin: 4px 10px; }
QSlider::groove:horizontal { height: 4px; background: #2a2d38; border-radius: 2px; }
QSlider::sub-page:horizontal { background: #1f9e94; border-radius: 2px; }
QSlider::handle:horizontal { background: #2ee6d6; width: 10px; margin: -5px 0; border-radius: 5px; }
QSlider::handle:horizontal:disabled { background: #707480; }
)");
    return sheet;
}

}  // namespace np
