/*
 * Walks points and their types in step and turns them into pen calls. Drawing and checking share
 * this one walk: the first passes the canvas, the second a pen that does nothing, so both fail on
 * the same input.
 */
#include "shapes/typed_points.h"

#include "core/errors.h"
#include "shapes/canvas.h"

namespace np {
namespace {

std::uint8_t TypeAt(std::span<const std::uint8_t> types, std::size_t i) {
    if (i >= types.size()) throw RangeError();
    return types[i];
}

// The walk of DrawTypedPoints over any pen with the canvas's MoveTo, LineTo, BezierTo and
// PenPos, so that checking follows exactly the path drawing takes.
template <class Pen>
void WalkTypedPoints(Pen& canvas, std::span<const TPoint> points,
                     std::span<const std::uint8_t> types) {
    const std::size_t p = points.size();
    TPoint figure_start = canvas.PenPos();
    for (std::size_t i = 0; i < p; ++i) {
        switch (TypeAt(types, i)) {
            case 6:
                canvas.MoveTo(points[i]);
                figure_start = points[i];
                break;
            case 2:
                canvas.LineTo(points[i]);
                break;
            case 3:
                canvas.LineTo(points[i]);
                canvas.LineTo(figure_start);
                break;
            case 4: {
                // The type is read before the points are counted, and that order decides the
                // outcome. With 5 points and a 4 at index 3, type 5 is read: 5 types raise
                // RangeError, while 6 types end the walk quietly.
                bool close = TypeAt(types, i + 2) == 5;
                if (i + 2 >= p) return;
                canvas.BezierTo(points[i], points[i + 1], points[i + 2]);
                if (close) canvas.LineTo(figure_start);
                // Together with the loop's own step this moves on three points; the type at i + 1
                // is never looked at.
                i += 2;
                break;
            }
            case 5: {
                if (i + 2 >= p) return;
                // The new start stays in force, so a later 3 also returns here.
                figure_start = canvas.PenPos();
                canvas.BezierTo(points[i], points[i + 1], points[i + 2]);
                canvas.LineTo(figure_start);
                i += 2;
                break;
            }
            default:
                break;
        }
    }
}

struct NoPen {
    void MoveTo(TPoint) {}
    void LineTo(TPoint) {}
    void BezierTo(TPoint, TPoint, TPoint) {}
    // Any position will do, since the walk only passes it on as a coordinate and never branches on
    // it.
    TPoint PenPos() const { return {}; }
};

}  // namespace

void DrawTypedPoints(TCanvas& canvas, std::span<const TPoint> points,
                     std::span<const std::uint8_t> types) {
    WalkTypedPoints(canvas, points, types);
}

void CheckTypedPoints(std::span<const TPoint> points, std::span<const std::uint8_t> types) {
    NoPen pen;
    WalkTypedPoints(pen, points, types);
}

}  // namespace np
