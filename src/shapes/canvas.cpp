/*
 * Draws on a QImage by two routes: one-pixel strokes are set pixel by pixel through
 * ForEachLinePixel, while fills, wide strokes and pictures go through one QPainter, which
 * Painter() starts on first need and keeps. While a path is recorded, the line, curve and polygon
 * methods add to path_ instead, and StrokeAndFillPath later paints it, fill first. A figure that
 * Qt's rasteriser gives up on is noticed by a message handler and raised by CheckRasterised right
 * after the paint call. Release ends the painter and has to come before the image is changed from
 * outside.
 */
#include "shapes/canvas.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "core/errors.h"
#include "shapes/line_raster.h"
#include "shapes/picture.h"
#include "shapes/region.h"

namespace np {
namespace {

QColor QtColor(TColor c) {
    return QColor::fromRgb(ToArgb(c));
}

// The part of rect inside a w x h image, or an empty rect; computed wide so that no
// coordinate can overflow.
QRect ClipToImage(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
                  const QImage& image) {
    // A rect from -5 to 10 across an image 8 wide gives l = 0 and r = 8.
    std::int64_t l = std::max<std::int64_t>(left, 0);
    std::int64_t t = std::max<std::int64_t>(top, 0);
    std::int64_t r = std::min<std::int64_t>(right, image.width());
    std::int64_t b = std::min<std::int64_t>(bottom, image.height());
    // An inverted rect, with right left of left, ends here too and counts as empty.
    if (r <= l || b <= t) return QRect();
    return QRect(int(l), int(t), int(r - l), int(b - t));
}

QRect ClipToImage(const TRect& r, const QImage& image) {
    return ClipToImage(r.Left, r.Top, r.Right, r.Bottom, image);
}

}  // namespace

TCanvas::~TCanvas() {
    Release();
}

void TCanvas::SetImage(QImage* image) {
    // Ends the painter while the old image is still its target, and clears painter_failed_ so that
    // the new image gets an attempt of its own.
    Release();
    image_ = image;
}

void TCanvas::CopySettingsFrom(const TCanvas& other) {
    pen_color_ = other.pen_color_;
    pen_width_ = other.pen_width_;
    pen_style_ = other.pen_style_;
    brush_color_ = other.brush_color_;
    brush_style_ = other.brush_style_;
    pos_ = other.pos_;
    // Makes the next Painter call set both pen and brush afresh.
    applied_.valid = false;
}

void TCanvas::Release() {
    if (painter_.isActive()) painter_.end();
    applied_.valid = false;
    painter_failed_ = false;
}

void TCanvas::ReplaceImage(QImage image) {
    Release();
    if (image_ != nullptr) *image_ = std::move(image);
}

namespace {

// The rasteriser reports a figure it gives up on ("Polygon too complex for filling.") only as a
// warning and paints nothing: caught here per thread, so that the canvas can raise it.
thread_local bool raster_failed = false;
// The handler that was in place before ours; messages that are not about a failed figure are
// passed on to it.
QtMessageHandler next_handler = nullptr;

void NoteRasterFailure(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && (message.startsWith(QLatin1String("Polygon too complex")) ||
                                 message.contains(QLatin1String("Rasterization of primitive")))) {
        // The message is swallowed: the failure reaches the caller as CannotDrawError instead.
        raster_failed = true;
        return;
    }
    if (next_handler)
        next_handler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

void WatchRasteriser() {
    // Once per process, however many canvases there are: a second install would return
    // NoteRasterFailure itself as the previous handler, and each message passed on would then
    // recurse without end.
    static std::once_flag once;
    std::call_once(once, [] { next_handler = qInstallMessageHandler(NoteRasterFailure); });
}

}  // namespace

void TCanvas::CheckRasterised() {
    if (!raster_failed) return;
    // Cleared before the throw, so that the next figure on this thread is not blamed for this one.
    raster_failed = false;
    throw CannotDrawError();
}

QPainter* TCanvas::Painter(bool stroke, bool fill) {
    if (!painter_.isActive()) {
        WatchRasteriser();
        // painter_failed_ stays set until Release, so an image that cannot be painted on is tried
        // once and not again for each figure.
        if (image_ == nullptr || image_->isNull() || painter_failed_) return nullptr;
        if (!painter_.begin(image_)) {
            painter_failed_ = true;  // e.g. a format QPainter cannot paint on
            return nullptr;
        }
        painter_.setRenderHint(QPainter::Antialiasing, false);
        // A painter just begun has Qt's default pen and brush, whatever applied_ recorded for the
        // one before.
        applied_.valid = false;
    }
    // A side that is not asked for is recorded as 0. Changing the pen colour between two fills
    // therefore costs no setPen: both times the wanted state is no stroke, colour 0, width 0.
    Applied want{true,
                 stroke,
                 fill,
                 stroke ? pen_color_ : 0,
                 fill ? brush_color_ : 0,
                 stroke ? pen_width_ : 0};
    if (!applied_.valid || want.stroke != applied_.stroke || want.pen_color != applied_.pen_color ||
        want.pen_width != applied_.pen_width) {
        // Only wide pens stroke through the painter; one-pixel lines are our own.
        if (stroke)
            painter_.setPen(
                QPen(QtColor(pen_color_), pen_width_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        else
            painter_.setPen(Qt::NoPen);
    }
    if (!applied_.valid || want.fill != applied_.fill || want.brush_color != applied_.brush_color) {
        if (fill)
            painter_.setBrush(QtColor(brush_color_));
        else
            painter_.setBrush(Qt::NoBrush);
    }
    applied_ = want;
    return &painter_;
}

// The result is scratch_points_ itself, so it holds only until the next call.
const std::vector<QPointF>& TCanvas::ToQtVertices(std::span<const TPoint> points, double shift,
                                                  bool closed) {
    std::size_t n = points.size();
    // The closing edge of a polygon is implied: a last point on the first adds an edge of no
    // length, which leaves the stroker no corner to round there.
    if (closed)
        while (n > 1 && points[n - 1] == points[0]) --n;
    scratch_points_.clear();
    // Closed points (0,0), (5,0), (5,0), (0,0) arrive here with n = 3 and leave as two vertices,
    // (0,0) and (5,0).
    for (std::size_t i = 0; i < n; ++i)
        if (i == 0 || points[i] != points[i - 1])
            scratch_points_.emplace_back(points[i].X + shift, points[i].Y + shift);
    // Points that all coincide shrink to one vertex. Qt draws no polygon or polyline of fewer than
    // two points, so it is doubled.
    if (scratch_points_.size() == 1 && points.size() > 1)
        scratch_points_.push_back(scratch_points_[0]);
    return scratch_points_;
}

void TCanvas::ThinLine(TPoint a, TPoint b) {
    if (image_ == nullptr || image_->isNull()) return;
    const QImage::Format format = image_->format();
    if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
        format == QImage::Format_ARGB32_Premultiplied) {
        // An opaque colour is the same pixel in all three formats. The painter, if active,
        // paints these very bits (an image being painted is never shared), so the two mix.
        uchar* bits = image_->bits();
        // The stride is in bytes, so the row is added before the cast to 32-bit pixels. The write
        // checks no bounds itself: it relies on getting only pixels within the width and height
        // passed along.
        const qsizetype stride = image_->bytesPerLine();
        const std::uint32_t argb = ToArgb(pen_color_);
        ForEachLinePixel(a, b, image_->width(), image_->height(),
                         [bits, stride, argb](std::int32_t x, std::int32_t y) {
                             reinterpret_cast<std::uint32_t*>(bits + y * stride)[x] = argb;
                         });
        return;
    }
    // In other formats the painter converts the colour to the image's own pixels. fillRect is
    // given the colour directly, so neither pen nor brush is needed.
    QPainter* painter = Painter(false, false);
    if (painter == nullptr) return;
    const QColor color = QtColor(pen_color_);
    ForEachLinePixel(a, b, image_->width(), image_->height(),
                     [painter, &color](std::int32_t x, std::int32_t y) {
                         painter->fillRect(QRect(x, y, 1, 1), color);
                     });
}

void TCanvas::ThinPolyline(std::span<const TPoint> points, bool closed) {
    for (std::size_t i = 1; i < points.size(); ++i) ThinLine(points[i - 1], points[i]);
    // Each line lights its start but not its end: for A, B, C the loop lights A and B, and this
    // edge lights C.
    if (closed && points.size() > 1) ThinLine(points.back(), points.front());
}

void TCanvas::ThinBeziers(TPoint start, std::span<const TPoint> controls) {
    scratch_flat_.clear();
    scratch_flat_.push_back(start);
    // Each segment starts at the last point flattened so far, which keeps the chain unbroken. Six
    // controls run the loop at i = 0 and 3; one or two left over are ignored.
    for (std::size_t i = 0; i + 2 < controls.size(); i += 3)
        FlattenCubic(scratch_flat_.back(), controls[i], controls[i + 1], controls[i + 2],
                     scratch_flat_);
    ThinPolyline(scratch_flat_, false);
}

void TCanvas::ThinPath(const QPainterPath& path) {
    const auto at = [&path](int i) {
        const QPainterPath::Element& e = path.elementAt(i);
        // Recorded points are whole 32-bit coordinates, which a double holds exactly, so the way
        // back loses nothing.
        return TPoint{std::int32_t(e.x), std::int32_t(e.y)};
    };
    TPoint start, pos;
    bool open = false;
    const int count = path.elementCount();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element& e = path.elementAt(i);
        if (e.isMoveTo()) {
            if (open) ThinLine(pos, start);  // every figure of a stroked path is closed
            start = pos = at(i);
            open = true;
        } else if (e.isLineTo()) {
            ThinLine(pos, at(i));
            pos = at(i);
        } else if (e.isCurveTo() && i + 2 < count) {
            // QPainterPath keeps a cubic as three elements, the first marked as a curve and the
            // other two as its data, hence the extra step of two below.
            const TPoint controls[3] = {at(i), at(i + 1), at(i + 2)};
            ThinBeziers(pos, controls);
            pos = controls[2];
            i += 2;
        }
    }
    // The last figure has no following move to close it in the loop.
    if (open) ThinLine(pos, start);
}

void TCanvas::StrokeVertices(std::span<const TPoint> points, bool closed) {
    if (ThinPen()) {
        ThinPolyline(points, closed);
        return;
    }
    QPainter* painter = Painter(true, false);
    if (painter == nullptr) return;
    const std::vector<QPointF>& pts = ToQtVertices(points, kCentre, closed);
    if (closed)
        painter->drawPolygon(pts.data(), int(pts.size()));
    else
        painter->drawPolyline(pts.data(), int(pts.size()));
    CheckRasterised();
}

void TCanvas::PathAddFigure(std::span<const TPoint> points, bool closed) {
    // Also leaves figure_open_ false, which is already right for a closed figure.
    PathCloseFigure();
    path_.moveTo(ToQt(points[0]));
    for (std::size_t i = 1; i < points.size(); ++i) path_.lineTo(ToQt(points[i]));
    if (closed)
        path_.closeSubpath();
    else
        figure_open_ = true;
}

// Starts a figure at the current position unless the open figure already ends there.
void TCanvas::PathContinue() {
    // Polygon, Polyline and PolyBezier leave pos_ alone, so a LineTo after a recorded Polyline
    // joins it only if it happened to end at pos_.
    if (figure_open_ && path_.currentPosition() == ToQt(pos_)) return;
    PathCloseFigure();
    path_.moveTo(ToQt(pos_));
    figure_open_ = true;
}

// Only StrokeAndFillPath consumes the path, and it closes every figure: closing each one when
// the next begins gives the same outline.
void TCanvas::PathCloseFigure() {
    if (figure_open_) path_.closeSubpath();
    figure_open_ = false;
}

void TCanvas::MoveTo(TPoint p) {
    pos_ = p;
    if (recording_) {
        PathCloseFigure();
        path_.moveTo(ToQt(p));
        // Open from the start, so that a LineTo right after continues from p without a second
        // move.
        figure_open_ = true;
    }
}

void TCanvas::LineTo(TPoint p) {
    if (recording_) {
        PathContinue();
        path_.lineTo(ToQt(p));
    } else if (CanStroke()) {
        if (ThinPen())
            ThinLine(pos_, p);
        else if (QPainter* painter = Painter(true, false)) {
            painter->drawLine(ToQtCentre(pos_), ToQtCentre(p));
            CheckRasterised();
        }
    }
    // The position moves on even when nothing was painted, as with a clear pen; only a raised
    // CannotDrawError leaves it where it was.
    pos_ = p;
}

void TCanvas::BezierTo(TPoint c1, TPoint c2, TPoint end) {
    if (recording_) {
        PathContinue();
        path_.cubicTo(ToQt(c1), ToQt(c2), ToQt(end));
    } else if (CanStroke()) {
        if (ThinPen()) {
            const TPoint controls[3] = {c1, c2, end};
            ThinBeziers(pos_, controls);
        } else if (QPainter* painter = Painter(true, false)) {
            scratch_path_.clear();
            scratch_path_.moveTo(ToQtCentre(pos_));
            scratch_path_.cubicTo(ToQtCentre(c1), ToQtCentre(c2), ToQtCentre(end));
            painter->drawPath(scratch_path_);
            CheckRasterised();
        }
    }
    pos_ = end;
}

void TCanvas::Polygon(std::span<const TPoint> points) {
    if (points.size() < 2) return;
    if (recording_) {
        PathAddFigure(points, true);
        return;
    }
    // Fill first, then the outline over it.
    if (CanFill()) {
        if (QPainter* painter = Painter(false, true)) {
            // Not shifted, because a fill tests pixel centres: a square from 0 to 4 holds the
            // centres 0.5 to 3.5, so four columns are lit.
            const std::vector<QPointF>& pts = ToQtVertices(points, 0, false);
            painter->drawPolygon(pts.data(), int(pts.size()), Qt::OddEvenFill);
            CheckRasterised();
        }
    }
    if (CanStroke()) StrokeVertices(points, true);
}

void TCanvas::Polyline(std::span<const TPoint> points) {
    if (points.size() < 2) return;
    if (recording_) {
        PathAddFigure(points, false);
        return;
    }
    if (CanStroke()) StrokeVertices(points, false);
}

void TCanvas::PolyBezier(std::span<const TPoint> points) {
    // Four points make one segment and seven make two that share the middle point; five or six are
    // refused.
    if (points.size() < 4 || (points.size() - 1) % 3 != 0) return;
    if (recording_) {
        PathCloseFigure();
        figure_open_ = true;
        path_.moveTo(ToQt(points[0]));
        for (std::size_t i = 1; i + 2 < points.size(); i += 3)
            path_.cubicTo(ToQt(points[i]), ToQt(points[i + 1]), ToQt(points[i + 2]));
        return;
    }
    if (!CanStroke()) return;
    if (ThinPen()) {
        ThinBeziers(points[0], points.subspan(1));
        return;
    }
    QPainter* painter = Painter(true, false);
    if (painter == nullptr) return;
    scratch_path_.clear();
    scratch_path_.moveTo(ToQtCentre(points[0]));
    for (std::size_t i = 1; i + 2 < points.size(); i += 3)
        scratch_path_.cubicTo(ToQtCentre(points[i]), ToQtCentre(points[i + 1]),
                              ToQtCentre(points[i + 2]));
    painter->drawPath(scratch_path_);
    CheckRasterised();
}

void TCanvas::BeginPath() {
    // A path that was recorded but not yet painted is lost here. pos_ is kept, so a LineTo that
    // comes first starts its figure there.
    path_.clear();
    recording_ = true;
    path_ready_ = false;
    figure_open_ = false;
}

void TCanvas::EndPath() {
    if (!recording_) return;
    recording_ = false;
    path_ready_ = true;
}

void TCanvas::AbortPath() {
    path_.clear();
    recording_ = false;
    path_ready_ = false;
    figure_open_ = false;
}

void TCanvas::StrokeAndFillPath() {
    if (!path_ready_) return;
    // The last figure may still be open, as no later one has closed it.
    PathCloseFigure();
    path_.setFillRule(Qt::OddEvenFill);
    // Qt also counts a path of a single move as empty.
    if (!path_.isEmpty()) {
        if (CanFill()) {
            if (QPainter* painter = Painter(false, true)) {
                painter->drawPath(path_);
                CheckRasterised();
            }
        }
        if (CanStroke()) {
            if (ThinPen()) {
                ThinPath(path_);
            } else if (QPainter* painter = Painter(true, false)) {
                // The path stays on whole pixels for the fill; the wide pen is centred on them.
                painter->translate(kCentre, kCentre);
                painter->drawPath(path_);
                // Undone before the check, which may raise: the painter lives on, and later
                // figures would otherwise land half a pixel off.
                painter->resetTransform();
                CheckRasterised();
            }
        }
    }
    // Not reached when CheckRasterised raises: the path then stays ready until AbortPath, which
    // TPathBracket calls in its destructor, or the next BeginPath.
    path_.clear();
    path_ready_ = false;
}

void TCanvas::FillRect(const TRect& rect) {
    if (!CanFill() || image_ == nullptr) return;
    // A null image has width and height 0, so its clipped rect is empty as well.
    QRect r = ClipToImage(rect, *image_);
    if (r.isEmpty()) return;
    if (QPainter* painter = Painter(false, true)) painter->fillRect(r, QtColor(brush_color_));
}

void TCanvas::PaintRegion(const TRegion& region) {
    if (!CanFill() || image_ == nullptr) return;
    QPainter* painter = nullptr;
    QColor color = QtColor(brush_color_);
    for (const TRect& rect : region.Rects()) {
        QRect r = ClipToImage(rect, *image_);
        if (r.isEmpty()) continue;
        // The painter is fetched for the first rect that shows and then reused; a region wholly
        // outside the image starts none.
        if (painter == nullptr && (painter = Painter(false, true)) == nullptr) return;
        painter->fillRect(r, color);
    }
}

void TCanvas::DrawPicture(std::int32_t x, std::int32_t y, const TPicture& picture) {
    if (picture.Empty() || image_ == nullptr) return;
    QRect visible = ClipToImage(x, y, std::int64_t(x) + picture.Width(),
                                std::int64_t(y) + picture.Height(), *image_);
    if (visible.isEmpty()) return;
    if (QPainter* painter = Painter(false, false)) {
        // The part of the picture that shows, in its own coordinates: 10 wide and drawn at x = -3,
        // it is visible from 0, so the source starts at 3 and is 7 wide.
        QRect source(int(visible.left() - std::int64_t(x)), int(visible.top() - std::int64_t(y)),
                     visible.width(), visible.height());
        if (source.size() == QSize(picture.Width(), picture.Height()))
            painter->drawImage(visible.topLeft(), picture.DrawnImage());
        else
            painter->drawImage(visible.topLeft(), picture.DrawnImage(), source);
    }
}

void TCanvas::StretchDraw(const TRect& rect, const QImage& image) {
    if (image.isNull() || image_ == nullptr) return;
    if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
    // Only asks whether some of it shows. The target below stays unclipped, because cutting it
    // would change the scale.
    if (ClipToImage(rect, *image_).isEmpty()) return;
    if (QPainter* painter = Painter(false, false)) {
        // Widened to double before subtracting, since the distance between two 32-bit edges may
        // not fit in 32 bits.
        QRectF target(rect.Left, rect.Top, double(rect.Right) - rect.Left,
                      double(rect.Bottom) - rect.Top);
        painter->drawImage(target, image);
    }
}

}  // namespace np
