#include "shapes/meta_points.h"

#include "core/checked.h"
#include "shapes/meta_graphic.h"
#include "shapes/shape_record.h"

namespace np {
namespace {

TPoint PixelPoint(TPoint fine) {
    return {TMetaPoints::ToPixels(fine.X), TMetaPoints::ToPixels(fine.Y)};
}

}  // namespace

std::int32_t TMetaPoints::ToPixels(std::int32_t hundredths) {
    // In whole numbers: the same as rounding the quotient as a double, at a fraction of the
    // cost, and every point of every shape read goes through here.
    std::int32_t q = hundredths / 100;
    const std::int32_t r = hundredths % 100;  // has the sign of hundredths
    if (r > 50 || (r == 50 && (q & 1))) ++q;
    if (r < -50 || (r == -50 && (q & 1))) --q;
    return q;
}

TPoints TMetaPoints::Points() const {
    const std::span<const TPoint> pixels = DrawnPoints();
    return {pixels.begin(), pixels.end()};
}

std::span<const TPoint> TMetaPoints::DrawnPoints() const {
    thread_local TPoints pixels;
    pixels.resize(fine_.size());
    for (std::size_t i = 0; i < fine_.size(); ++i) pixels[i] = PixelPoint(fine_[i]);
    return pixels;
}

void TMetaPoints::Load(ByteReader& in) {
    std::int32_t n = in.ReadI32("point count");
    if (n <= 0 || n > INT32_MAX / 8) throw RangeError("point count", n);
    in.Require(std::uint64_t(n) * 8, "points");
    CheckFigurePoints(n);
    fine_.resize(0);
    fine_.resize(std::size_t(n));
    for (TPoint& p : fine_) {
        p.X = in.ReadI32();
        p.Y = in.ReadI32();
    }
}

void TMetaPoints::Save(ByteWriter& out) const {
    if (fine_.empty()) throw RangeError();
    if (fine_.size() > INT32_MAX / 8) throw RangeError();
    record::WritePointListTail(out, fine_);
}

void TMetaPoints::Offset(std::int32_t dx, std::int32_t dy) {
    for (TPoint& p : fine_) {
        p.X = CheckedAdd(p.X, CheckedMul(dx, 100));
        p.Y = CheckedAdd(p.Y, CheckedMul(dy, 100));
    }
}

void TMetaPoints::CopyFrom(const TMetaPoints& source) {
    fine_ = source.fine_;
}

}  // namespace np
