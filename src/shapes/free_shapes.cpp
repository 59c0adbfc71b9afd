/*
 * Implements the line, the rectangle and the Bezier chain, along with the pen setup that other
 * shapes share. The line keeps its two end points itself, while the other two inherit moving,
 * loading and saving from TPointListShape and add only painting and copying. Each Paint sets the
 * pen, and the brush where it matters, before drawing, so it does not rely on what the previous
 * shape left on the canvas.
 */
#include "shapes/free_shapes.h"

#include "core/checked.h"
#include "shapes/canvas.h"
#include "shapes/shape_record.h"

namespace np {

void SelectShapePen(TCanvas& canvas, const TMetaGraphic& shape, TColor pen) {
    canvas.SetPenColor(pen);
    canvas.SetPenWidth(shape.PenWidth);
    canvas.SetPenStyle(TPenStyle::Solid);
}

void TLine::Paint(TCanvas& c, TShapeInk ink) const {
    SelectShapePen(c, *this, ink.pen);
    c.MoveTo(StartPoint);
    c.LineTo(EndPoint);
}

void TLine::Offset(std::int32_t dx, std::int32_t dy) {
    StartPoint.X = CheckedAdd(StartPoint.X, dx);
    StartPoint.Y = CheckedAdd(StartPoint.Y, dy);
    EndPoint.X = CheckedAdd(EndPoint.X, dx);
    EndPoint.Y = CheckedAdd(EndPoint.Y, dy);
}

void TLine::Assign(const TMetaGraphic& source) {
    TMetaGraphic::Assign(source);
    // A source of another kind gives only its base fields; the end points here then stay as they
    // were.
    if (auto line = dynamic_cast<const TLine*>(&source)) {
        StartPoint = line->StartPoint;
        EndPoint = line->EndPoint;
    }
}

void TLine::LoadTail(ByteReader& in) {
    // Four 4-byte coordinates make 16 bytes. Asking for them together means a short record fails
    // before either point has changed.
    in.Require(16, "line tail");
    StartPoint.X = in.ReadI32();
    StartPoint.Y = in.ReadI32();
    EndPoint.X = in.ReadI32();
    EndPoint.Y = in.ReadI32();
}

void TLine::Save(ByteWriter& out) const {
    Header().Write(out);
    record::WriteLineTail(out, StartPoint, EndPoint);
}

void TPointListShape::Offset(std::int32_t dx, std::int32_t dy) {
    Outline.Offset(dx, dy);
}

void TPointListShape::LoadTail(ByteReader& in) {
    Outline.Load(in);
}

void TPointListShape::Save(ByteWriter& out) const {
    Header().Write(out);
    Outline.Save(out);
}

void TRectangle::Paint(TCanvas& c, TShapeInk ink) const {
    c.SetPenColor(ink.pen);
    c.SetPenWidth(PenWidth);
    if (Filled) {
        c.SetBrushColor(ink.fill);
        c.SetBrushStyle(TBrushStyle::Solid);
        // Polygon strokes its edge with the current pen, so a clear pen leaves just the interior.
        // The solid style is put back afterwards for later drawing.
        c.SetPenStyle(TPenStyle::Clear);
        c.Polygon(Outline.DrawnPoints());
        c.SetPenStyle(TPenStyle::Solid);
    } else {
        // Without a clear brush, Polygon would also fill the interior with whatever brush was last
        // set.
        c.SetBrushStyle(TBrushStyle::Clear);
        c.SetPenStyle(TPenStyle::Solid);
        c.Polygon(Outline.DrawnPoints());
    }
}

void TRectangle::Assign(const TMetaGraphic& source) {
    TMetaGraphic::Assign(source);
    if (auto rect = dynamic_cast<const TRectangle*>(&source)) Outline.CopyFrom(rect->Outline);
}

void TPolyBezier::Paint(TCanvas& c, TShapeInk ink) const {
    SelectShapePen(c, *this, ink.pen);
    if (Filled) {
        c.SetBrushColor(ink.fill);
        c.SetBrushStyle(TBrushStyle::Solid);
        // The curve is recorded as a path first, so that Paint can fill it and outline it in one
        // go.
        TPathBracket path(c);
        c.PolyBezier(Outline.DrawnPoints());
        path.Paint();
    } else {
        // Seven points give two segments, 0 to 3 and 3 to 6, sharing point 3. With no path around
        // it the chain stays open.
        c.PolyBezier(Outline.DrawnPoints());
    }
}

void TPolyBezier::Assign(const TMetaGraphic& source) {
    TMetaGraphic::Assign(source);
    if (auto bezier = dynamic_cast<const TPolyBezier*>(&source)) Outline.CopyFrom(bezier->Outline);
}

}  // namespace np
