#pragma once

#include "shapes/meta_graphic.h"
#include "shapes/poly_points.h"

namespace np {

// Shapes whose outline the generator computes; their tail is the generator tail alone.
class TGeneratedShape : public TMetaGraphic {
  public:
    using TMetaGraphic::TMetaGraphic;

    // Moves the generator's box.
    void Offset(std::int32_t dx, std::int32_t dy) override;
    // Drawing fails only where the generator's points do.
    void CheckDrawable() const override { Generator.CheckPoints(); }
    std::int64_t PointCount() const override { return Generator.VertexCount(); }
    std::int64_t RowsCrossedByEdges() const override {
        return RowsCrossed(Generator.Vertices(), true);
    }
    void LoadTail(ByteReader& in) override;
    void Save(ByteWriter& out) const override;

    TPolyPoints Generator;

  protected:
    // Base fields from any shape; the generator only from a T (or a descendant of T).
    template <class T>
    void AssignFrom(const TMetaGraphic& source) {
        TMetaGraphic::Assign(source);
        if (auto same = dynamic_cast<const T*>(&source)) Generator.Assign(same->Generator);
    }

    // The outline in pixels, into one array per thread that drawing reuses: drawing allocates
    // nothing once the outline's size is known, and the shape holds nothing outside its arena.
    std::span<const TPoint> DrawnPoints() const;
};

// Kind 4: a regular polygon in the generator's box. Filled, only its interior is painted;
// unfilled, only its closed outline.
class TPolygon : public TGeneratedShape {
  public:
    explicit TPolygon(TCanvas* canvas);

    void Paint(TCanvas& canvas, TShapeInk ink) const override;
    void Assign(const TMetaGraphic& source) override { AssignFrom<TPolygon>(source); }
    std::unique_ptr<TMetaGraphic> Clone() const override { return CloneOf(*this); }
};

// Kind 5: a star in the generator's box; drawn like the polygon, filled through a path.
class TPolyStar : public TGeneratedShape {
  public:
    explicit TPolyStar(TCanvas* canvas);

    void Paint(TCanvas& canvas, TShapeInk ink) const override;
    void Assign(const TMetaGraphic& source) override { AssignFrom<TPolyStar>(source); }
    std::unique_ptr<TMetaGraphic> Clone() const override { return CloneOf(*this); }
};

}  // namespace np
