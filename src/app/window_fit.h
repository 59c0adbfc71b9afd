#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace np {

// Where a picture of some content size is shown, and at which scale.
struct TPicturePlace {
    QRect rect;
    double scale = 1.0;  // rect size over content size
    bool operator==(const TPicturePlace&) const = default;
};

// The largest whole factor k >= 1 with k × content inside `room`, or 0 when not even the
// content itself fits.
int WholeFactor(QSize content, QSize room);

// The picture in the show area of a window whose size the user chose or the screen capped:
// whole factors (nearest-neighbour, cells stay sharp) while the picture keeps the usual 50
// pixels of margin, the content as it is while it fits, scaled down to fit when it does not;
// always centred.
TPicturePlace PlaceInShowArea(QSize content, QSize area);

// Full screen: the largest whole factor that fits the screen with room for the icon picture
// below the show (20 pixels, the picture, 20 again on the other side), scaled down to fit a
// screen too small for the show itself; `original_size` keeps the content unscaled. Centred.
TPicturePlace FitFullScreen(QSize content, QSize screen, bool original_size, int icon_height = 30);

// The window around a show (or video) of `content` size. At its starting size the usual layout
// rule grows the window around the content, but never past `available`, and a picture that
// then does not fit is scaled down; a window the user sized keeps its size and the picture
// follows it (PlaceInShowArea).
struct TWindowPlan {
    QSize window;  // client size
    TPicturePlace picture;
    bool capped = false;  // the screen held the window smaller than the rule wanted
};
TWindowPlan PlanShowWindow(QSize content, QSize window, QSize available, bool user_sized,
                           int panels_height);

// A window of `wanted` client size on a screen whose available area leaves `available` for the
// client (the frame taken off): never larger than that, whatever the scale factor.
QSize CapWindowSize(QSize wanted, QSize available);

// The top-left corner that keeps a window frame of `frame` size at `wanted` as far as it stays
// inside `available`; a frame larger than the area goes to its top-left corner.
QPoint KeepOnScreen(QPoint wanted, QSize frame, const QRect& available);

// "200%", "75%": how the title says the picture's scale.
QString ScaleText(double scale);

}  // namespace np
