/*
 * Moves, loads, saves and paints shapes whose outline is computed by a generator. A record is the
 * common header followed by the generator's fields, so LoadTail reads just what Save writes after
 * the header. Each Paint sets pen and brush from the ink, then hands DrawnPoints to the canvas.
 */
#include "shapes/polygon_shapes.h"

#include "shapes/canvas.h"
#include "shapes/free_shapes.h"

namespace np {

void TGeneratedShape::Offset(std::int32_t dx, std::int32_t dy) {
    TMetaGraphic::Offset(dx, dy);
    // The outline comes from the generator's own box, which must move too or the drawing would
    // stay behind.
    Generator.Offset(dx, dy);
}

std::span<const TPoint> TGeneratedShape::DrawnPoints() const {
    // The returned span points into this array, so the next call on the same thread, for whichever
    // shape, overwrites it.
    thread_local TPoints scratch;
    Generator.GetPoints(scratch);
    return scratch;
}

void TGeneratedShape::LoadTail(ByteReader& in) {
    Generator.ReadFrom(in);
}

void TGeneratedShape::Save(ByteWriter& out) const {
    Header().Write(out);
    Generator.WriteTo(out);
}

TPolygon::TPolygon(TCanvas* canvas) : TGeneratedShape(canvas) {
    Generator.OutlineMode = omPolygon;
    Kind = skPolygon;
    NeedsNoDestructorInArena();
}

void TPolygon::Paint(TCanvas& c, TShapeInk ink) const {
    SelectShapePen(c, *this, ink.pen);
    if (Filled) {
        c.SetBrushColor(ink.fill);
        c.SetBrushStyle(TBrushStyle::Solid);
        c.SetPenStyle(TPenStyle::Clear);
    } else {
        c.SetBrushStyle(TBrushStyle::Clear);
    }
    // Pen and brush are chosen before the points: an outline that fails leaves them so.
    c.Polygon(DrawnPoints());
    // Filling cleared the pen style; solid is put back for what is drawn next.
    c.SetPenStyle(TPenStyle::Solid);
}

TPolyStar::TPolyStar(TCanvas* canvas) : TGeneratedShape(canvas) {
    Generator.OutlineMode = omStar;
    Kind = skPolyStar;
    NeedsNoDestructorInArena();
}

void TPolyStar::Paint(TCanvas& c, TShapeInk ink) const {
    c.SetPenColor(ink.pen);
    c.SetPenWidth(PenWidth);
    if (Filled) {
        c.SetBrushColor(ink.fill);
        c.SetBrushStyle(TBrushStyle::Solid);
        c.SetPenStyle(TPenStyle::Clear);
        // An outline that fails drops the path (the canvas must not stay recording) and
        // leaves the pen clear.
        TPathBracket path(c);
        c.Polygon(DrawnPoints());
        path.Paint();
        c.SetPenStyle(TPenStyle::Solid);
    } else {
        c.SetBrushStyle(TBrushStyle::Clear);
        c.SetPenStyle(TPenStyle::Solid);
        c.Polygon(DrawnPoints());
    }
}

}  // namespace np
