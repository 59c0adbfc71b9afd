#pragma once

#include "shapes/meta_graphic.h"
#include "shapes/meta_points.h"

namespace np {

// Kind 1: a straight line between two points in whole pixels; tail: StartPoint, EndPoint.
class TLine : public TMetaGraphic {
  public:
    explicit TLine(TCanvas* canvas) : TMetaGraphic(canvas) {
        Kind = skLine;
        NeedsNoDestructorInArena();
    }

    void Paint(TCanvas& canvas, TShapeInk ink) const override;
    void Offset(std::int32_t dx, std::int32_t dy) override;
    void Assign(const TMetaGraphic& source) override;
    std::unique_ptr<TMetaGraphic> Clone() const override { return CloneOf(*this); }
    std::int64_t PointCount() const override { return 2; }
    void LoadTail(ByteReader& in) override;
    void Save(ByteWriter& out) const override;

    TPoint StartPoint;
    TPoint EndPoint;
};

// Shapes whose tail is one point list (hundredths of a pixel).
class TPointListShape : public TMetaGraphic {
  public:
    using TMetaGraphic::TMetaGraphic;

    void Offset(std::int32_t dx, std::int32_t dy) override;
    std::int64_t PointCount() const override { return std::int64_t(Outline.Count()); }
    std::int64_t RowsCrossedByEdges() const override {
        return RowsCrossed(Outline.DrawnPoints(), true);
    }
    void LoadTail(ByteReader& in) override;
    void Save(ByteWriter& out) const override;

    TMetaPoints Outline;
};

// Kind 2: a closed outline through the points; filled, only its interior is painted.
class TRectangle : public TPointListShape {
  public:
    explicit TRectangle(TCanvas* canvas) : TPointListShape(canvas) {
        Kind = skRectangle;
        NeedsNoDestructorInArena();
    }

    void Paint(TCanvas& canvas, TShapeInk ink) const override;
    void Assign(const TMetaGraphic& source) override;
    std::unique_ptr<TMetaGraphic> Clone() const override { return CloneOf(*this); }
};

// Kind 6: a chain of cubic Bezier segments (3k + 1 points); filled, it is closed, filled and
// outlined.
class TPolyBezier : public TPointListShape {
  public:
    explicit TPolyBezier(TCanvas* canvas) : TPointListShape(canvas) {
        Kind = skPolyBezier;
        NeedsNoDestructorInArena();
    }

    void Paint(TCanvas& canvas, TShapeInk ink) const override;
    void Assign(const TMetaGraphic& source) override;
    std::unique_ptr<TMetaGraphic> Clone() const override { return CloneOf(*this); }
};

// Sets the canvas pen: the colour `pen`, the shape's width (a negative width keeps the
// canvas's) and a solid style.
void SelectShapePen(TCanvas& canvas, const TMetaGraphic& shape, TColor pen);

}  // namespace np
