#include "shapes/functs.h"

#include <cmath>

#include "core/checked.h"

namespace np {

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

TRotation TRotation::Of(double angle) {
    return {std::cos(angle), std::sin(angle)};
}

void RotatePoint(TFloatPoint& p, double angle) {
    RotatePoint(p, TRotation::Of(angle));
}

void RotatePointAbout(TFloatPoint& p, const TFloatPoint& center, double angle) {
    RotatePointAbout(p, center, TRotation::Of(angle));
}

}  // namespace np
