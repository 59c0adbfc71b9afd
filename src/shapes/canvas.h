#pragma once

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <cstdint>
#include <span>
#include <vector>

#include "core/color.h"
#include "shapes/point.h"

namespace np {

class TPicture;
class TRegion;

enum class TPenStyle : std::uint8_t { Solid, Clear };
enum class TBrushStyle : std::uint8_t { Solid, Clear };

// A GDI-style drawing surface over a QImage. It keeps the state shapes expect to find from one
// Draw to the next (pen colour, width and style, brush colour and style, the current position,
// an open path) and paints with antialiasing off. Whole coordinates are pixel centres:
//   - a pen of width 0 or 1 is one pixel wide: every line from A to B, on its own or as an edge
//     of a polyline, polygon, flattened curve or stroked path, lights A and never B, in any
//     direction (so closed figures light every vertex, open ones all but the last);
//   - wider pens have round caps and joins, centred on the same pixel centres;
//   - fills light the pixels whose centre lies inside, right and bottom edges excluded;
//   - polygons and paths fill by the odd-even rule; StrokeAndFillPath closes open figures;
//   - a Bezier chain whose point count is not 3k + 1 draws nothing.
// Between BeginPath and EndPath the drawing operations add to the path instead of painting.
//
// The canvas holds a QPainter on its image from the first drawing operation until Release(),
// SetImage() or destruction. While it does, paint the image only through this canvas, and call
// Release() before the image is resized, reassigned or destroyed (or resize it with
// ReplaceImage): the painter would otherwise be left on freed pixels.
class TCanvas {
  public:
    TCanvas() = default;
    explicit TCanvas(QImage* image) : image_(image) {}
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // Takes the drawing state of `other` (pen, brush, current position), but not its image
    // nor an open path.
    void CopySettingsFrom(const TCanvas& other);
    // Points the canvas at another image (or none); the drawing state carries over.
    void SetImage(QImage* image);
    QImage* Image() const { return image_; }
    // Ends the painter; the next drawing operation starts a new one.
    void Release();
    // Releases, then gives the target image new contents (a new size, say); the safe way to
    // resize the image while the canvas points at it. Without a target it does nothing.
    void ReplaceImage(QImage image);

    TColor PenColor() const { return pen_color_; }
    void SetPenColor(TColor color) { pen_color_ = color; }
    std::int32_t PenWidth() const { return pen_width_; }
    // A negative width is ignored.
    void SetPenWidth(std::int32_t width) {
        if (width >= 0) pen_width_ = width;
    }
    TPenStyle PenStyle() const { return pen_style_; }
    void SetPenStyle(TPenStyle style) { pen_style_ = style; }
    TColor BrushColor() const { return brush_color_; }
    void SetBrushColor(TColor color) { brush_color_ = color; }
    TBrushStyle BrushStyle() const { return brush_style_; }
    void SetBrushStyle(TBrushStyle style) { brush_style_ = style; }

    TPoint PenPos() const { return pos_; }
    void MoveTo(TPoint p);
    // Line from the current position; the end becomes the current position.
    void LineTo(TPoint p);
    // Cubic segment from the current position; the end becomes the current position.
    void BezierTo(TPoint c1, TPoint c2, TPoint end);

    // These use neither nor change the current position.
    void Polygon(std::span<const TPoint> points);
    void Polyline(std::span<const TPoint> points);
    void PolyBezier(std::span<const TPoint> points);

    void BeginPath();
    void EndPath();
    // Drops the path, ended or not (see TPathBracket).
    void AbortPath();
    bool InPath() const { return recording_; }
    // Closes every open figure, fills the path with the brush and strokes it with the pen,
    // then discards it. Does nothing without an ended path.
    void StrokeAndFillPath();

    // Painted with the brush; Right and Bottom are exclusive. Nothing with a clear brush.
    void FillRect(const TRect& rect);
    void PaintRegion(const TRegion& region);

    // The picture at its own size, top-left corner at (x, y), honouring its transparency.
    void DrawPicture(std::int32_t x, std::int32_t y, const TPicture& picture);
    // The whole image scaled into rect (nearest pixel).
    void StretchDraw(const TRect& rect, const QImage& image);

  private:
    // The painter with pen and brush set for the next operation; nullptr when there is no
    // image to paint on.
    QPainter* Painter(bool stroke, bool fill);
    // Raises CannotDrawError when the painter gave up on the figure it was just given.
    static void CheckRasterised();
    bool CanStroke() const { return pen_style_ == TPenStyle::Solid; }
    bool CanFill() const { return brush_style_ == TBrushStyle::Solid; }
    bool ThinPen() const { return pen_width_ <= 1; }
    // The points of a polygon or polyline, moved by `shift`, with repeats of the same point
    // dropped: they add nothing to the outline but cost the stroker a join each.
    const std::vector<QPointF>& ToQtVertices(std::span<const TPoint> points, double shift,
                                             bool closed);
    static QPointF ToQt(TPoint p) { return QPointF(p.X, p.Y); }
    // Qt fills pixels whose centre, at +0.5, lies inside; a wide pen shifted by as much is
    // centred on the pixel of its whole coordinates.
    static constexpr double kCentre = 0.5;
    static QPointF ToQtCentre(TPoint p) { return QPointF(p.X + kCentre, p.Y + kCentre); }
    // One-pixel strokes in the pen colour, painted by ForEachLinePixel.
    void ThinLine(TPoint a, TPoint b);
    void ThinPolyline(std::span<const TPoint> points, bool closed);
    // Cubic segments from start, each three controls of `controls` (two controls, an end).
    void ThinBeziers(TPoint start, std::span<const TPoint> controls);
    // Every figure of the path, closed.
    void ThinPath(const QPainterPath& path);
    // The edges through points (and back to the first when closed) in the pen.
    void StrokeVertices(std::span<const TPoint> points, bool closed);
    // A figure of straight edges through points into the open path; at least one point.
    void PathAddFigure(std::span<const TPoint> points, bool closed);
    void PathContinue();
    void PathCloseFigure();

    QImage* image_ = nullptr;
    QPainter painter_;
    bool painter_failed_ = false;

    TColor pen_color_ = 0x000000;
    std::int32_t pen_width_ = 1;
    TPenStyle pen_style_ = TPenStyle::Solid;
    TColor brush_color_ = 0xFFFFFF;
    TBrushStyle brush_style_ = TBrushStyle::Solid;
    TPoint pos_;

    // What the painter currently has, to skip redundant state changes.
    struct Applied {
        bool valid = false;
        bool stroke = false, fill = false;
        TColor pen_color = 0, brush_color = 0;
        std::int32_t pen_width = 0;
    } applied_;

    bool recording_ = false;   // between BeginPath and EndPath
    bool path_ready_ = false;  // a path exists for StrokeAndFillPath
    bool figure_open_ = false;
    QPainterPath path_;
    QPainterPath scratch_path_;
    std::vector<QPointF> scratch_points_;
    std::vector<TPoint> scratch_flat_;
};

// Brackets a filled figure: BeginPath now, EndPath and StrokeAndFillPath on Paint(). When
// the figure fails half-drawn (an exception), the path is dropped, so the canvas does not
// stay recording and swallow the shapes drawn after it.
class TPathBracket {
  public:
    explicit TPathBracket(TCanvas& canvas) : canvas_(canvas) { canvas_.BeginPath(); }
    ~TPathBracket() {
        if (!painted_) canvas_.AbortPath();
    }
    TPathBracket(const TPathBracket&) = delete;
    TPathBracket& operator=(const TPathBracket&) = delete;

    void Paint() {
        canvas_.EndPath();
        canvas_.StrokeAndFillPath();
        painted_ = true;
    }

  private:
    TCanvas& canvas_;
    bool painted_ = false;
};

}  // namespace np
