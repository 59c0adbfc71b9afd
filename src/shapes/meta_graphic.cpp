/*
 * Converts the base fields of a shape to and from its 40-byte record header, copies them between
 * shapes, and measures figures. ReadShapeHeader takes the raw bytes, Parse decodes such bytes, and
 * ApplyHeader puts the result on a shape; Header and Write go the other way. A field added to the
 * base has to appear in all of these conversions and in Assign, with the same order in Parse and
 * Write.
 */
#include "shapes/meta_graphic.h"

#include <algorithm>
#include <cstdlib>

namespace np {

// Differences are taken in 64 bits, since two 32-bit coordinates can lie further apart than 32
// bits hold. Y values 0, 10, 4 give 10 + 6 = 16, and closing the figure adds 4 for 20.
std::int64_t RowsCrossed(std::span<const TPoint> points, bool closed) {
    std::int64_t rows = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        rows += std::abs(std::int64_t(points[i].Y) - points[i - 1].Y);
    // With two points the closing edge would only retrace the single edge already counted.
    if (closed && points.size() > 2)
        rows += std::abs(std::int64_t(points.front().Y) - points.back().Y);
    return rows;
}

void CheckFigurePoints(std::int64_t count) {
    if (count > kMaxFigurePoints)
        throw OverBudgetError("points", "a figure", count, kMaxFigurePoints);
}

ShapeHeader ShapeHeader::Parse(std::span<const std::uint8_t, kSize> bytes) {
    ByteReader in(bytes);
    ShapeHeader h;
    h.PenColor = in.ReadU32();
    h.PenWidth = in.ReadI32();
    h.FillColor = in.ReadU32();
    h.RedColor = in.ReadU32();
    h.GreenColor = in.ReadU32();
    h.BlueColor = in.ReadU32();
    h.AuxFlag = in.ReadU8();
    h.Filled = in.ReadU8();
    // Six 32-bit fields and two flags end at byte 26; skipping two puts Row at 28 and Kind at 36,
    // as kKindOffset says.
    in.Skip(2);
    h.Row = in.ReadI32();
    h.Col = in.ReadI32();
    h.Kind = in.ReadU8();
    h.ChannelMode = in.ReadU8();
    h.AuxWord = in.ReadU16();
    return h;
}

void ShapeHeader::Write(ByteWriter& out) const {
    out.WriteU32(PenColor);
    out.WriteI32(PenWidth);
    out.WriteU32(FillColor);
    out.WriteU32(RedColor);
    out.WriteU32(GreenColor);
    out.WriteU32(BlueColor);
    out.WriteU8(AuxFlag);
    out.WriteU8(Filled);
    out.WriteZeros(2);
    out.WriteI32(Row);
    out.WriteI32(Col);
    out.WriteU8(Kind);
    out.WriteU8(ChannelMode);
    out.WriteU16(AuxWord);
}

std::array<std::uint8_t, ShapeHeader::kSize> ShapeHeader::Bytes() const {
    ByteWriter out;
    Write(out);
    std::array<std::uint8_t, kSize> bytes;
    // The copy checks no bounds, so Write must produce exactly kSize bytes: 24 + 2 + 2 + 8 + 4 =
    // 40.
    std::copy(out.bytes().begin(), out.bytes().end(), bytes.begin());
    return bytes;
}

std::array<std::uint8_t, ShapeHeader::kSize> ReadShapeHeader(ByteReader& in) {
    std::array<std::uint8_t, ShapeHeader::kSize> bytes;
    in.ReadInto(bytes, "shape header");
    return bytes;
}

TMetaGraphic::~TMetaGraphic() {
    Canvas = nullptr;
}

// A destroying delete is entered before any destructor runs, so in_arena_ can still be read. This
// lets a unique_ptr hold shapes of either kind.
void TMetaGraphic::operator delete(TMetaGraphic* shape, std::destroying_delete_t) {
    if (shape->in_arena_) return;
    shape->~TMetaGraphic();
    ::operator delete(shape);
}

void TMetaGraphic::Offset(std::int32_t, std::int32_t) {}

// in_arena_ is left out on purpose: it tells where this object's own memory lies, which copying
// does not change.
void TMetaGraphic::Assign(const TMetaGraphic& source) {
    Canvas = source.Canvas;
    PenColor = source.PenColor;
    PenWidth = source.PenWidth;
    FillColor = source.FillColor;
    RedColor = source.RedColor;
    GreenColor = source.GreenColor;
    BlueColor = source.BlueColor;
    AuxFlag = source.AuxFlag;
    Filled = source.Filled;
    Row = source.Row;
    Col = source.Col;
    Kind = source.Kind;
    ChannelMode = source.ChannelMode;
    AuxWord = source.AuxWord;
}

ShapeHeader TMetaGraphic::Header() const {
    // Values are matched by position, so the order must be that of the ShapeHeader declaration;
    // two swapped colours would still compile.
    return {PenColor, PenWidth, FillColor, RedColor, GreenColor,  BlueColor, AuxFlag,
            Filled,   Row,      Col,       Kind,     ChannelMode, AuxWord};
}

void TMetaGraphic::ApplyHeader(const ShapeHeader& h) {
    PenColor = h.PenColor;
    PenWidth = h.PenWidth;
    FillColor = h.FillColor;
    RedColor = h.RedColor;
    GreenColor = h.GreenColor;
    BlueColor = h.BlueColor;
    AuxFlag = h.AuxFlag;
    Filled = h.Filled;
    Row = h.Row;
    Col = h.Col;
    Kind = h.Kind;
    ChannelMode = h.ChannelMode;
    AuxWord = h.AuxWord;
}

}  // namespace np
