/*
 * Works out where a picture goes in an area and how large the show window should be, from sizes
 * alone. Both placements try a whole-number enlargement first and shrink by a fraction only when
 * the content does not fit at its own size. PlanShowWindow settles the window's size first, then
 * places the picture in what the panels leave.
 */
#include "app/window_fit.h"

#include <algorithm>
#include <cmath>

#include "app/layout.h"

namespace np {
namespace {

// A picture larger than the area gets a negative offset: 100 wide in 80 starts at -10.
QRect Centred(QSize picture, QSize area) {
    return QRect((area.width() - picture.width()) / 2, (area.height() - picture.height()) / 2,
                 picture.width(), picture.height());
}

TPicturePlace Whole(QSize content, QSize area, int k) {
    return {Centred(content * k, area), double(k)};
}

// The largest picture of the content's proportions inside `area`, at least one pixel a side.
TPicturePlace ShrunkToFit(QSize content, QSize area) {
    // The tighter side decides: 400×100 in 200×80 gives min(0.5, 0.8) = 0.5, so 200×50 at (0, 15).
    // Content must not be empty, since its sides are divisors; both callers return earlier for
    // that.
    const double scale = std::min(double(std::max(area.width(), 1)) / content.width(),
                                  double(std::max(area.height(), 1)) / content.height());
    const QSize picture(std::max(1, int(std::floor(content.width() * scale))),
                        std::max(1, int(std::floor(content.height() * scale))));
    return {Centred(picture, area), scale};
}

}  // namespace

// 0 means empty content or no room even at its own size. 100×50 in 350×120 gives min(3, 2) = 2.
int WholeFactor(QSize content, QSize room) {
    if (content.isEmpty() || room.width() < content.width() || room.height() < content.height())
        return 0;
    return std::min(room.width() / content.width(), room.height() / content.height());
}

TPicturePlace PlaceInShowArea(QSize content, QSize area) {
    if (content.isEmpty()) return {Centred(content, area), 1.0};
    // Only enlargements from 2 up must leave the margin; at 1 the content may reach the edges.
    const QSize with_margins = area - QSize(kContentMargin, kContentMargin);
    if (const int k = WholeFactor(content, with_margins); k >= 2) return Whole(content, area, k);
    if (WholeFactor(content, area) >= 1) return Whole(content, area, 1);
    return ShrunkToFit(content, area);
}

TPicturePlace FitFullScreen(QSize content, QSize screen, bool original_size, int icon_height) {
    if (content.isEmpty() || original_size) return Whole(content, screen, 1);
    // Taken twice because the picture is centred on the full screen: an icon height of 32 takes
    // off 104, leaving at least 52 below as well as above.
    const int icon_room = 2 * (20 + icon_height);
    if (const int k = WholeFactor(content, screen - QSize(0, icon_room)); k >= 1)
        return Whole(content, screen, k);
    if (WholeFactor(content, screen) >= 1) return Whole(content, screen, 1);
    return ShrunkToFit(content, screen);
}

TWindowPlan PlanShowWindow(QSize content, QSize window, QSize available, bool user_sized,
                           int panels_height) {
    const QSize panels(0, panels_height);
    if (user_sized) return {window, PlaceInShowArea(content, window - panels), false};
    const TContentLayout layout =
        LayoutContent(content, window - panels, kPanel1Height, panels_height - kPanel1Height);
    const QSize wanted(layout.window_width.value_or(window.width()),
                       layout.window_height.value_or(window.height()));
    const QSize allowed = CapWindowSize(wanted, available);
    // The layout's place was computed for the wanted size, so a capped window needs a new one.
    if (allowed != wanted) return {allowed, PlaceInShowArea(content, allowed - panels), true};
    return {wanted, {layout.content, 1.0}, false};
}

QSize CapWindowSize(QSize wanted, QSize available) {
    if (available.isEmpty()) return wanted;
    return wanted.boundedTo(available);
}

// The outer max lets the left and top edges win when the frame is larger than the screen: 1200
// wide on 0 to 1000 lands at 0, not -200.
QPoint KeepOnScreen(QPoint wanted, QSize frame, const QRect& available) {
    const int x =
        std::max(available.left(),
                 std::min(wanted.x(), available.left() + available.width() - frame.width()));
    const int y =
        std::max(available.top(),
                 std::min(wanted.y(), available.top() + available.height() - frame.height()));
    return {x, y};
}

QString ScaleText(double scale) {
    return QStringLiteral("%1%").arg(int(std::lround(scale * 100)));
}

}  // namespace np
