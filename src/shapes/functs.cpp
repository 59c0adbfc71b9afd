#include "shapes/functs.h"

#include <cmath>

#include "core/checked.h"

namespace np {

TFloatPoint FloatPoint(double x, double y) {
    return {x, y};
}

TFloatPoint PointToFloat(const TPoint& p) {
    return {double(p.X), double(p.Y)};
}

std::int32_t RoundCoordinate(double v) {
    // A value past the 64-bit integer range cannot be converted at all; that is an invalid
    // operation rather than a range failure.
    if (std::isfinite(v) && std::fabs(v) >= 9223372036854775808.0) throw InvalidFloatError();
    return RoundHalfEven(v);
}

TPoint RoundPoint(const TFloatPoint& p) {
    TPoint r;
    r.X = RoundCoordinate(p.X);
    r.Y = RoundCoordinate(p.Y);
    return r;
}

TFloatPoint AddFloatPoints(const TFloatPoint& a, const TFloatPoint& b) {
    return {a.X + b.X, a.Y + b.Y};
}

TFloatPoint SubFloatPoints(const TFloatPoint& a, const TFloatPoint& b) {
    return {a.X - b.X, a.Y - b.Y};
}

void RotatePoint(TFloatPoint& p, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double x = p.X;
    const double y = p.Y;
    p.X = c * x - s * y;
    p.Y = s * x + c * y;
}

void RotatePointAbout(TFloatPoint& p, const TFloatPoint& center, double angle) {
    p = SubFloatPoints(p, center);
    RotatePoint(p, angle);
    p = AddFloatPoints(p, center);
}

}  // namespace np
