/*
 * Builds a text shape from a painter path in two independent passes. One copies the path's
 * elements into points and point types; the other paints the path into a mask and gathers the
 * painted pixels into rectangles. The region thus comes from the original path, not from the
 * rounded outline points.
 */
#include "shapes/text_outline.h"

#include <QImage>
#include <QPainter>
#include <cmath>

#include "core/checked.h"
#include "core/errors.h"
#include "shapes/region.h"

namespace np {
namespace {

// Ties go to the even neighbour: 0.125 becomes 12 and 0.375 becomes 38.
TPoint FinePoint(QPointF p) {
    return {RoundHalfEven(p.x() * 100), RoundHalfEven(p.y() * 100)};
}

void OutlineFromPath(const QPainterPath& path, TPoints& fine, TPointTypes& types) {
    std::size_t figure = 0;  // index of the current figure's first point
    auto close_figure = [&] {
        // The comparison uses rounded points, so ends that differ by less than the rounding still
        // close. The size test keeps a lone point from closing on itself and guards back() while
        // the list is empty.
        if (fine.size() > figure + 1 && fine.back() == fine[figure]) types.back() |= kPtCloseFigure;
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
            case QPainterPath::MoveToElement:
                close_figure();
                figure = fine.size();
                types.push_back(kPtMoveTo);
                break;
            case QPainterPath::LineToElement:
                types.push_back(kPtLineTo);
                break;
            case QPainterPath::CurveToElement:
            // A cubic segment arrives as one CurveTo and two CurveToData elements, giving three
            // Bezier entries.
            case QPainterPath::CurveToDataElement:
                types.push_back(kPtBezierTo);
                break;
        }
        fine.push_back(FinePoint(e));
    }
    // No move-to follows the last figure, so it is closed here.
    close_figure();
}

// The pixels a fill of the path paints, as one rectangle per run of pixels, runs of equal
// extent in consecutive rows merged.
std::vector<TRect> RegionFromPath(const QPainterPath& path) {
    QRect box = path.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
    if (box.isEmpty()) return {};
    // The limit is 67,108,864 mask pixels, such as 8192 by 8192; the product is taken in 64 bits
    // so that it cannot overflow first.
    if (std::int64_t(box.width()) * box.height() > (std::int64_t(1) << 26)) throw RangeError();
    QImage mask(box.size(), QImage::Format_Grayscale8);
    if (mask.isNull()) throw OutOfMemoryError();
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.translate(-box.left(), -box.top());
        painter.fillPath(path, Qt::white);
    }
    std::vector<TRect> rects;
    std::vector<std::size_t> open, next;  // rects ending at the previous row, by run order
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* row = mask.constScanLine(y);
        next.clear();
        std::size_t k = 0;
        for (int x = 0; x < mask.width();) {
            if (row[x] == 0) {
                ++x;
                continue;
            }
            int x0 = x;
            while (x < mask.width() && row[x] != 0) ++x;
            // Back from mask to path coordinates; Right and Bottom are exclusive.
            TRect run{box.left() + x0, box.top() + y, box.left() + x, box.top() + y + 1};
            while (k < open.size() && rects[open[k]].Left < run.Left) ++k;
            // Runs and open rectangles both go from left to right, so k never moves back within a
            // row. A run from 2 to 5 in rows 0 and 1 gives one rectangle with Bottom 2; a run from
            // 2 to 6 in row 2 starts another.
            if (k < open.size() && rects[open[k]].Left == run.Left &&
                rects[open[k]].Right == run.Right) {
                rects[open[k]].Bottom = run.Bottom;
                next.push_back(open[k]);
            } else {
                rects.push_back(run);
                next.push_back(rects.size() - 1);
            }
        }
        // Rectangles not extended in this row drop out, so an equal run after a gap starts a new
        // one.
        open.swap(next);
    }
    return rects;
}

}  // namespace

std::unique_ptr<TFontGraphic> FontGraphicFromPath(TCanvas* canvas, const QPainterPath& path) {
    auto shape = std::make_unique<TFontGraphic>(canvas);
    TPoints fine;
    OutlineFromPath(path, fine, shape->PointTypes);
    shape->Outline.SetFinePoints(std::move(fine));
    std::vector<TRect> rects = RegionFromPath(path);
    shape->RegionData = TRegion::MakeRegionData(rects);
    return shape;
}

}  // namespace np
