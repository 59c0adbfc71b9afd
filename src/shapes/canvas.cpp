#include "shapes/canvas.h"

#include <algorithm>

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
    std::int64_t l = std::max<std::int64_t>(left, 0);
    std::int64_t t = std::max<std::int64_t>(top, 0);
    std::int64_t r = std::min<std::int64_t>(right, image.width());
    std::int64_t b = std::min<std::int64_t>(bottom, image.height());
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
    Release();
    image_ = image;
}

void TCanvas::Release() {
    if (painter_.isActive()) painter_.end();
    applied_.valid = false;
    painter_failed_ = false;
}

QPainter* TCanvas::Painter(bool stroke, bool fill) {
    if (!painter_.isActive()) {
        if (image_ == nullptr || image_->isNull() || painter_failed_) return nullptr;
        if (!painter_.begin(image_)) {
            painter_failed_ = true;  // e.g. a format QPainter cannot paint on
            return nullptr;
        }
        painter_.setRenderHint(QPainter::Antialiasing, false);
        applied_.valid = false;
    }
    Applied want{true,
                 stroke,
                 fill,
                 stroke ? pen_color_ : 0,
                 fill ? brush_color_ : 0,
                 stroke ? pen_width_ : 0};
    if (!applied_.valid || want.stroke != applied_.stroke || want.pen_color != applied_.pen_color ||
        want.pen_width != applied_.pen_width) {
        if (!stroke) {
            painter_.setPen(Qt::NoPen);
        } else if (pen_width_ <= 1) {
            painter_.setPen(
                QPen(QtColor(pen_color_), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        } else {
            painter_.setPen(
                QPen(QtColor(pen_color_), pen_width_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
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

const std::vector<QPointF>& TCanvas::ToQt(std::span<const TPoint> points) {
    scratch_points_.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) scratch_points_[i] = ToQt(points[i]);
    return scratch_points_;
}

// Starts a figure at the current position unless the open figure already ends there.
void TCanvas::PathContinue() {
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
        figure_open_ = true;
    }
}

void TCanvas::LineTo(TPoint p) {
    if (recording_) {
        PathContinue();
        path_.lineTo(ToQt(p));
    } else if (CanStroke()) {
        if (QPainter* painter = Painter(true, false)) painter->drawLine(ToQt(pos_), ToQt(p));
    }
    pos_ = p;
}

void TCanvas::BezierTo(TPoint c1, TPoint c2, TPoint end) {
    if (recording_) {
        PathContinue();
        path_.cubicTo(ToQt(c1), ToQt(c2), ToQt(end));
    } else if (CanStroke()) {
        if (QPainter* painter = Painter(true, false)) {
            scratch_path_.clear();
            scratch_path_.moveTo(ToQt(pos_));
            scratch_path_.cubicTo(ToQt(c1), ToQt(c2), ToQt(end));
            painter->drawPath(scratch_path_);
        }
    }
    pos_ = end;
}

void TCanvas::Polygon(std::span<const TPoint> points) {
    if (points.size() < 2) return;
    if (recording_) {
        PathCloseFigure();
        path_.moveTo(ToQt(points[0]));
        for (std::size_t i = 1; i < points.size(); ++i) path_.lineTo(ToQt(points[i]));
        path_.closeSubpath();
        return;
    }
    if (!CanStroke() && !CanFill()) return;
    if (QPainter* painter = Painter(CanStroke(), CanFill())) {
        const std::vector<QPointF>& pts = ToQt(points);
        painter->drawPolygon(pts.data(), int(pts.size()), Qt::OddEvenFill);
    }
}

void TCanvas::Polyline(std::span<const TPoint> points) {
    if (points.size() < 2) return;
    if (recording_) {
        PathCloseFigure();
        path_.moveTo(ToQt(points[0]));
        for (std::size_t i = 1; i < points.size(); ++i) path_.lineTo(ToQt(points[i]));
        figure_open_ = true;
        return;
    }
    if (!CanStroke()) return;
    if (QPainter* painter = Painter(true, false)) {
        const std::vector<QPointF>& pts = ToQt(points);
        painter->drawPolyline(pts.data(), int(pts.size()));
    }
}

void TCanvas::PolyBezier(std::span<const TPoint> points) {
    if (points.size() < 4 || (points.size() - 1) % 3 != 0) return;
    QPainterPath* path = &path_;
    if (recording_) {
        PathCloseFigure();
        figure_open_ = true;
    } else {
        if (!CanStroke()) return;
        path = &scratch_path_;
        path->clear();
    }
    path->moveTo(ToQt(points[0]));
    for (std::size_t i = 1; i + 2 < points.size(); i += 3)
        path->cubicTo(ToQt(points[i]), ToQt(points[i + 1]), ToQt(points[i + 2]));
    if (!recording_) {
        if (QPainter* painter = Painter(true, false)) painter->drawPath(*path);
    }
}

void TCanvas::BeginPath() {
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
    PathCloseFigure();
    path_.setFillRule(Qt::OddEvenFill);
    if (!path_.isEmpty() && (CanStroke() || CanFill())) {
        if (QPainter* painter = Painter(CanStroke(), CanFill())) painter->drawPath(path_);
    }
    path_.clear();
    path_ready_ = false;
}

void TCanvas::FillRect(const TRect& rect) {
    if (!CanFill() || image_ == nullptr) return;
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
    if (ClipToImage(rect, *image_).isEmpty()) return;
    if (QPainter* painter = Painter(false, false)) {
        QRectF target(rect.Left, rect.Top, double(rect.Right) - rect.Left,
                      double(rect.Bottom) - rect.Top);
        painter->drawImage(target, image);
    }
}

}  // namespace np
