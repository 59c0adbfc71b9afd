#pragma once

#include "shapes/meta_graphic.h"
#include "shapes/poly_points.h"

namespace np {

// Shapes that draw a path stored in their record: the generator tail, then the path block
// n (at least 1), n points in whole pixels, n path point types. The generator builds nothing
// in these shapes' modes; it only carries its share of the record.
class TPathShape : public TMetaGraphic {
  public:
    using TMetaGraphic::TMetaGraphic;

    // Moves the path; the generator's box stays where it is.
    void Offset(std::int32_t dx, std::int32_t dy) override;
    // What drawing the path by its point types raises.
    void CheckDrawable() const override;
    std::int64_t PointCount() const override { return std::int64_t(PathPoints.size()); }
    std::int64_t RowsCrossedByEdges() const override { return RowsCrossed(PathPoints, true); }
    // A count of 0 or below is a RangeError; one the remaining bytes cannot hold, or one above
    // kMaxFigurePoints, is refused before anything is allocated.
    void LoadTail(ByteReader& in) override;
    // Refuses (RangeError) a path it could not read back: empty, or types not one per point.
    void Save(ByteWriter& out) const override;

    TPolyPoints Generator;
    // Kept in the shape's arena when it has one.
    TPointArray PathPoints;
    TPointTypeArray PathTypes;

  protected:
    // Base fields from any shape; generator and path only from a T (or a descendant of T).
    template <class T>
    void AssignFrom(const TMetaGraphic& source) {
        TMetaGraphic::Assign(source);
        if (auto same = dynamic_cast<const T*>(&source)) {
            Generator.Assign(same->Generator);
            PathPoints = same->PathPoints;
            PathTypes = same->PathTypes;
        }
    }

    // The path walked by its point types; filled, as a closed, filled and outlined path.
    void PaintTypedPath(TCanvas& canvas, TShapeInk ink) const;
};

// Kind 0.
class TArc : public TPathShape {
  public:
    explicit TArc(TCanvas* canvas);

    void Paint(TCanvas& canvas, TShapeInk ink) const override { PaintTypedPath(canvas, ink); }
    void Assign(const TMetaGraphic& source) override { AssignFrom<TArc>(source); }
    std::unique_ptr<TMetaGraphic> Clone() const override { return CloneOf(*this); }
};

// Kind 3. Ignores the point types: filled, the points are one closed Bezier chain (nothing
// unless there are 3k + 1); unfilled, one open polyline through them.
class TEllipse : public TPathShape {
  public:
    explicit TEllipse(TCanvas* canvas);

    void Paint(TCanvas& canvas, TShapeInk ink) const override;
    void CheckDrawable() const override {}  // drawn without the point types: never fails
    void Assign(const TMetaGraphic& source) override { AssignFrom<TEllipse>(source); }
    std::unique_ptr<TMetaGraphic> Clone() const override { return CloneOf(*this); }
};

// Kind 8.
class TRoundRect : public TPathShape {
  public:
    explicit TRoundRect(TCanvas* canvas);

    void Paint(TCanvas& canvas, TShapeInk ink) const override { PaintTypedPath(canvas, ink); }
    void Assign(const TMetaGraphic& source) override { AssignFrom<TRoundRect>(source); }
    std::unique_ptr<TMetaGraphic> Clone() const override { return CloneOf(*this); }
};

}  // namespace np
