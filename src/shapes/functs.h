#pragma once

#include "shapes/point.h"

namespace np {

// Plane geometry for the outline generator: points of two doubles and rotations about a centre.
struct TFloatPoint {
    double X = 0;
    double Y = 0;
    friend bool operator==(const TFloatPoint&, const TFloatPoint&) = default;
};

inline TFloatPoint FloatPoint(double x, double y) {
    return {x, y};
}
inline TFloatPoint PointToFloat(const TPoint& p) {
    return {double(p.X), double(p.Y)};
}

// Half-even rounding of X, then of Y. Out of 32-bit range: RangeError (X checked first);
// infinite, NaN or beyond the 64-bit range: InvalidFloatError.
TPoint RoundPoint(const TFloatPoint& p);

// The same rounding for one coordinate.
std::int32_t RoundCoordinate(double v);

inline TFloatPoint AddFloatPoints(const TFloatPoint& a, const TFloatPoint& b) {
    return {a.X + b.X, a.Y + b.Y};
}
inline TFloatPoint SubFloatPoints(const TFloatPoint& a, const TFloatPoint& b) {
    return {a.X - b.X, a.Y - b.Y};
}

// The cosine and sine of an angle, for turning many points by it.
struct TRotation {
    double Cos = 1;
    double Sin = 0;
    static TRotation Of(double angle);
};

// Rotation about the origin by angle radians; with y growing downward a positive angle turns
// clockwise on the screen.
void RotatePoint(TFloatPoint& p, double angle);
void RotatePointAbout(TFloatPoint& p, const TFloatPoint& center, double angle);

inline void RotatePoint(TFloatPoint& p, const TRotation& r) {
    const double x = p.X;
    const double y = p.Y;
    p.X = r.Cos * x - r.Sin * y;
    p.Y = r.Sin * x + r.Cos * y;
}
inline void RotatePointAbout(TFloatPoint& p, const TFloatPoint& center, const TRotation& r) {
    p = SubFloatPoints(p, center);
    RotatePoint(p, r);
    p = AddFloatPoints(p, center);
}

}  // namespace np
