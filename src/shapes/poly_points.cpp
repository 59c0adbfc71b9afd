#include "shapes/poly_points.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numbers>
#include <span>
#include <vector>

#include "core/checked.h"
#include "shapes/functs.h"

namespace np {

namespace {

// Array length for a generated outline: overflow of the count arithmetic comes first, then a
// negative length, then the size limit.
std::size_t OutlineLength(std::int32_t length, std::int32_t vertex_count) {
    if (length < 0) throw RangeError();
    if (vertex_count > TPolyPoints::kMaxVertexCount) throw RangeError();
    return std::size_t(length);
}

// The rotations by step * i for i below count, each exactly TRotation::Of(step * i). The
// outlines of a scene share a few corner counts, and sin and cos were most of the cost of
// reading one; the last few tables are kept (per thread, as files may be read on several).
std::span<const TRotation> Rotations(double step, std::int32_t count) {
    struct Table {
        double step = 0;
        std::vector<TRotation> rotations;
    };
    constexpr std::size_t kKept = 8;
    thread_local std::array<Table, kKept> tables;
    thread_local std::size_t next = 0;
    const std::size_t n = std::size_t(std::max(count, 0));
    for (const Table& t : tables)
        if (t.step == step && t.rotations.size() >= n) return {t.rotations.data(), n};
    Table& t = tables[next];
    next = (next + 1) % kKept;
    t.step = step;
    t.rotations.resize(n);
    for (std::size_t i = 0; i < n; ++i) t.rotations[i] = TRotation::Of(step * std::int32_t(i));
    return {t.rotations.data(), n};
}

float ReadFloat(ByteReader& in) {
    return std::bit_cast<float>(in.ReadU32("transform"));
}

void WriteFloat(ByteWriter& out, float v) {
    out.WriteU32(std::bit_cast<std::uint32_t>(v));
}

}  // namespace

TPolyPoints::TPolyPoints()
    : Left_(0),
      Top_(0),
      SpareValue1_(0),
      VertexCount_(5),
      InnerPercent_(50),
      SpareValue2_(270),
      SpareValue3_(0) {
    // The setters would regenerate three times in polygon mode, ending with the 5-corner polygon
    // of the empty box: six points (0, 0). Every generator is made with that outline, clones
    // included, so it is set at once (as the creation outline).
    OutlineMode = omRoundRect;
}

const TPointArray& TPolyPoints::CreationOutline() {
    static const TPointArray outline = [] {
        TPointArray points;
        points.resize(6);
        return points;
    }();
    return outline;
}

void TPolyPoints::ResizeVertices(std::size_t length) {
    creation_outline_ = false;
    Vertices_.resize(length);
}

void TPolyPoints::SetRegenerating(std::int32_t& field, std::int32_t v) {
    if (field == v) return;
    field = v;
    Regenerate();
}

void TPolyPoints::SetLeft(std::int32_t v) {
    SetRegenerating(Left_, v);
}
void TPolyPoints::SetTop(std::int32_t v) {
    SetRegenerating(Top_, v);
}
void TPolyPoints::SetSpareValue1(std::int32_t v) {
    SetRegenerating(SpareValue1_, v);
}
void TPolyPoints::SetVertexCount(std::int32_t v) {
    SetRegenerating(VertexCount_, v);
}
void TPolyPoints::SetInnerPercent(std::int32_t v) {
    SetRegenerating(InnerPercent_, v);
}
void TPolyPoints::SetSpareValue2(std::int32_t v) {
    SetRegenerating(SpareValue2_, v);
}
void TPolyPoints::SetSpareValue3(std::int32_t v) {
    SetRegenerating(SpareValue3_, v);
}

void TPolyPoints::Regenerate() {
    switch (OutlineMode) {
        case omPolygon:
            BuildPolygon();
            break;
        case omStar:
            BuildStar();
            break;
        default:
            break;  // the path shapes draw their stored path; nothing to build
    }
}

void TPolyPoints::BuildPolygon() {
    const std::int32_t n = VertexCount_;
    ResizeVertices(OutlineLength(CheckedAdd(n, 1), n));
    if (Vertices_.empty()) throw RangeError();  // point 0 has nowhere to go

    const TPoint p0{CheckedAdd(Left_, Width / 2), Top_};
    Vertices_[0] = p0;
    Vertices_[n] = p0;
    const std::int32_t r = Height < Width ? Height / 2 : Width / 2;
    const TFloatPoint centre = PointToFloat({p0.X, CheckedAdd(Top_, r)});
    TurnCorners(n, n > 0 ? 2 * std::numbers::pi / n : 0, centre, p0, p0);
    MoveToCentre();
}

void TPolyPoints::BuildStar() {
    const std::int32_t n = VertexCount_;
    const std::int32_t last = CheckedMul(2, n);
    ResizeVertices(OutlineLength(CheckedAdd(last, 1), n));

    const TPoint p0{CheckedAdd(Left_, Width / 2), Top_};
    Vertices_[0] = p0;
    Vertices_[last] = p0;
    const std::int32_t r = Height < Width ? Height / 2 : Width / 2;
    const TFloatPoint centre = PointToFloat({p0.X, CheckedAdd(Top_, r)});
    // The inner corner is worked out only when there is one to turn (corner 1 is the first):
    // a star without odd corners has no use for InnerPercent, however extreme.
    TPoint inner = p0;
    if (last > 1) {
        const std::int32_t d = CheckedMul(CheckedSub(100, InnerPercent_), r) / 100;
        inner.Y = CheckedAdd(p0.Y, d);
    }
    TurnCorners(last, n > 0 ? std::numbers::pi / n : 0, centre, p0, inner);
    MoveToCentre();
}

void TPolyPoints::TurnCorners(std::int32_t last, double step, const TFloatPoint& centre,
                              const TPoint& even, const TPoint& odd) {
    const std::span<const TRotation> turn = Rotations(step, last);
    for (std::int32_t i = 1; i < last; ++i) {
        TFloatPoint p = PointToFloat(i % 2 == 0 ? even : odd);
        RotatePointAbout(p, centre, turn[std::size_t(i)]);
        Vertices_[std::size_t(i)] = RoundPoint(p);
    }
}

void TPolyPoints::MoveToCentre() {
    CheckedAdd(Left_, Width);
    CheckedAdd(Top_, Height);
    const std::int32_t bx = CheckedAdd(Left_, Width / 2);
    const std::int32_t by = CheckedAdd(Top_, Height / 2);
    for (TPoint& p : Vertices_) {
        p.X = CheckedSub(p.X, bx);
        p.Y = CheckedSub(p.Y, by);
    }
}

TPoints TPolyPoints::GetPoints() const {
    TPoints out;
    GetPoints(out);
    return out;
}

template <class Put>
void TPolyPoints::TransformVertices(Put put) const {
    CheckedAdd(Left_, Width);
    CheckedAdd(Top_, Height);
    const std::int32_t bx = CheckedAdd(Left_, Width / 2);
    const std::int32_t by = CheckedAdd(Top_, Height / 2);
    const TPointArray& vertices = Vertices();
    if (Transform == TXForm{}) {
        // What the arithmetic below gives exactly: x + 0 * y + 0 is x for any vertex.
        for (std::size_t i = 0; i < vertices.size(); ++i)
            put(i, TPoint{CheckedAdd(vertices[i].X, bx), CheckedAdd(vertices[i].Y, by)});
        return;
    }
    const double m11 = Transform.M11, m12 = Transform.M12, m21 = Transform.M21, m22 = Transform.M22,
                 dx = Transform.Dx, dy = Transform.Dy;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const double x = vertices[i].X;
        const double y = vertices[i].Y;
        const std::int32_t tx = RoundCoordinate(m11 * x + m12 * y + dx);
        const std::int32_t ty = RoundCoordinate(m21 * x + m22 * y + dy);
        put(i, TPoint{CheckedAdd(tx, bx), CheckedAdd(ty, by)});
    }
}

void TPolyPoints::GetPoints(TPoints& out) const {
    out.resize(Vertices().size());
    TransformVertices([&out](std::size_t i, TPoint p) { out[i] = p; });
}

void TPolyPoints::CheckPoints() const {
    TransformVertices([](std::size_t, TPoint) {});
}

void TPolyPoints::Offset(std::int32_t dx, std::int32_t dy) {
    SetLeft(CheckedAdd(Left_, dx));
    SetTop(CheckedAdd(Top_, dy));
}

void TPolyPoints::Assign(const TPolyPoints& source) {
    if (&source == this) return;
    Vertices_ = source.Vertices_;
    creation_outline_ = source.creation_outline_;
    Left_ = source.Left_;
    Top_ = source.Top_;
    SpareValue1_ = source.SpareValue1_;
    VertexCount_ = source.VertexCount_;
    InnerPercent_ = source.InnerPercent_;
    SpareValue2_ = source.SpareValue2_;
    SpareValue3_ = source.SpareValue3_;
    SpareFlag1 = source.SpareFlag1;
    Width = source.Width;
    Height = source.Height;
    Transform = source.Transform;
    SpareFlag2 = source.SpareFlag2;
    OutlineMode = source.OutlineMode;
}

void TPolyPoints::ReadFrom(ByteReader& in) {
    in.Require(kTailSize, "outline generator tail");
    Left_ = in.ReadI32("generator left");
    Top_ = in.ReadI32("generator top");
    Width = in.ReadI32("generator width");
    Height = in.ReadI32("generator height");
    SpareValue1_ = in.ReadI32("generator value");
    VertexCount_ = in.ReadI32("vertex count");
    InnerPercent_ = in.ReadI32("inner percent");
    SpareValue2_ = in.ReadI32("generator value");
    SpareValue3_ = in.ReadI32("generator value");
    Transform.M11 = ReadFloat(in);
    Transform.M12 = ReadFloat(in);
    Transform.M21 = ReadFloat(in);
    Transform.M22 = ReadFloat(in);
    Transform.Dx = ReadFloat(in);
    Transform.Dy = ReadFloat(in);
    SpareFlag2 = in.ReadU8("generator flag");
    SpareFlag1 = in.ReadU8("generator flag");
    const std::uint8_t code = in.ReadU8("outline mode");
    if (code >= 1 && code <= 4) OutlineMode = TOutlineMode(code - 1);
    Regenerate();
}

void TPolyPoints::WriteTo(ByteWriter& out) const {
    out.WriteI32(Left_);
    out.WriteI32(Top_);
    out.WriteI32(Width);
    out.WriteI32(Height);
    out.WriteI32(SpareValue1_);
    out.WriteI32(VertexCount_);
    out.WriteI32(InnerPercent_);
    out.WriteI32(SpareValue2_);
    out.WriteI32(SpareValue3_);
    WriteFloat(out, Transform.M11);
    WriteFloat(out, Transform.M12);
    WriteFloat(out, Transform.M21);
    WriteFloat(out, Transform.M22);
    WriteFloat(out, Transform.Dx);
    WriteFloat(out, Transform.Dy);
    out.WriteU8(SpareFlag2);
    out.WriteU8(SpareFlag1);
    // The ellipse mode has no code of its own among those read back; 5 (mode + 1) is ignored
    // by ReadFrom, so an ellipse keeps the mode its constructor gives it.
    out.WriteU8(std::uint8_t(OutlineMode + 1));
}

}  // namespace np
