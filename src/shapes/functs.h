#pragma once

#include "shapes/point.h"

namespace np {

// Plane geometry for the outline generator: points of two doubles and rotations about a centre.
struct TFloatPoint {
    double X = 0;
    double Y = 0;
    friend bool operator==(const TFloatPoint&, const TFloatPoint&) = default;
};

TFloatPoint FloatPoint(double x, double y);
TFloatPoint PointToFloat(const TPoint& p);

// Half-even rounding of X, then of Y. Out of 32-bit range: RangeError (X checked first);
// infinite, NaN or beyond the 64-bit range: InvalidFloatError.
TPoint RoundPoint(const TFloatPoint& p);

// The same rounding for one coordinate.
std::int32_t RoundCoordinate(double v);

TFloatPoint AddFloatPoints(const TFloatPoint& a, const TFloatPoint& b);
TFloatPoint SubFloatPoints(const TFloatPoint& a, const TFloatPoint& b);

// Rotation about the origin by angle radians; with y growing downward a positive angle turns
// clockwise on the screen.
void RotatePoint(TFloatPoint& p, double angle);
void RotatePointAbout(TFloatPoint& p, const TFloatPoint& center, double angle);

}  // namespace np
