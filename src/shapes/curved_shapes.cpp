/*
 * Moves, loads, saves and paints shapes that carry their whole path as points plus one type byte
 * per point. LoadTail fills the two arrays together, Save refuses them unless their sizes match,
 * and PaintTypedPath walks them side by side. Arcs and rounded rectangles paint that way, while
 * the ellipse paints from the points alone.
 */
#include "shapes/curved_shapes.h"

#include "core/checked.h"
#include "shapes/canvas.h"
#include "shapes/free_shapes.h"
#include "shapes/typed_points.h"

namespace np {

void TPathShape::Offset(std::int32_t dx, std::int32_t dy) {
    TMetaGraphic::Offset(dx, dy);
    for (TPoint& p : PathPoints) {
        p.X = CheckedAdd(p.X, dx);
        p.Y = CheckedAdd(p.Y, dy);
    }
}

void TPathShape::CheckDrawable() const {
    CheckTypedPoints(PathPoints, PathTypes);
}

void TPathShape::LoadTail(ByteReader& in) {
    Generator.ReadFrom(in);
    const std::int32_t n = in.ReadI32("path point count");
    if (n < 0) throw RangeError("path point count", n);
    if (n == 0) {
        // A zero count drops the old path before the error is raised, while a negative one leaves
        // both arrays as they were.
        PathPoints.clear();
        PathTypes.clear();
        throw RangeError("path point count", n);
    }
    CheckedMul(8, n);
    // Nine bytes per point, two 4-byte coordinates and one type byte, so 3 points need 27.
    // Widening n to 64 bits first keeps the product from wrapping.
    in.Require(std::uint64_t(n) * 9, "path points and types");
    CheckFigurePoints(n);
    // The bytes are there (Require above): nothing below can fail halfway.
    PathPoints.resize(0);
    PathPoints.resize(static_cast<std::size_t>(n));
    for (TPoint& p : PathPoints) {
        p.X = in.ReadI32("path point");
        p.Y = in.ReadI32("path point");
    }
    PathTypes.resize(0);
    PathTypes.resize(static_cast<std::size_t>(n));
    in.ReadInto({PathTypes.data(), PathTypes.size()}, "path point types");
}

void TPathShape::Save(ByteWriter& out) const {
    // Tested before the header goes out, so a refused path writes nothing.
    if (PathPoints.empty() || PathTypes.size() != PathPoints.size()) throw RangeError();
    const std::int32_t n = RangeChecked(std::int64_t(PathPoints.size()));
    Header().Write(out);
    Generator.WriteTo(out);
    out.WriteI32(n);
    for (const TPoint& p : PathPoints) {
        out.WriteI32(p.X);
        out.WriteI32(p.Y);
    }
    out.WriteBytes(PathTypes);
}

void TPathShape::PaintTypedPath(TCanvas& c, TShapeInk ink) const {
    SelectShapePen(c, *this, ink.pen);
    if (!Filled) {
        DrawTypedPoints(c, PathPoints, PathTypes);
        return;
    }
    c.SetBrushColor(ink.fill);
    c.SetBrushStyle(TBrushStyle::Solid);
    // Types that cannot be followed drop the path instead of leaving the canvas recording.
    TPathBracket path(c);
    DrawTypedPoints(c, PathPoints, PathTypes);
    // Reached only when the walk above did not throw, so a half-recorded path is not painted.
    path.Paint();
}

TArc::TArc(TCanvas* canvas) : TPathShape(canvas) {
    Generator.OutlineMode = omArc;
    Kind = skArc;
    NeedsNoDestructorInArena();
}

TEllipse::TEllipse(TCanvas* canvas) : TPathShape(canvas) {
    Generator.OutlineMode = omEllipse;
    Kind = skEllipse;
    NeedsNoDestructorInArena();
}

void TEllipse::Paint(TCanvas& c, TShapeInk ink) const {
    SelectShapePen(c, *this, ink.pen);
    if (Filled) {
        c.SetBrushColor(ink.fill);
        c.SetBrushStyle(TBrushStyle::Solid);
        TPathBracket path(c);
        // 13 points make four segments (1 + 3 * 4). The polyline below joins the same 13 with 12
        // straight edges, control points included.
        c.PolyBezier(PathPoints);
        path.Paint();
    } else {
        c.Polyline(PathPoints);
    }
}

TRoundRect::TRoundRect(TCanvas* canvas) : TPathShape(canvas) {
    // The generator's creation mode is already the rounded-rectangle mode.
    Kind = skRoundRect;
    NeedsNoDestructorInArena();
}

}  // namespace np
