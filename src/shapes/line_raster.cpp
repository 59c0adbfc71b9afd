#include "shapes/line_raster.h"

#include <algorithm>
#include <cmath>

namespace np {

void FlattenCubic(TPoint p0, TPoint c1, TPoint c2, TPoint p3, std::vector<TPoint>& out) {
    const double x0 = p0.X, y0 = p0.Y, x1 = c1.X, y1 = c1.Y, x2 = c2.X, y2 = c2.Y, x3 = p3.X,
                 y3 = p3.Y;
    // n equal steps in t stay within 3d / (4 n^2) of the curve, d the larger second difference
    // of the control points; a quarter pixel asks for n = sqrt(3d).
    const double d = std::max(std::hypot(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2),
                              std::hypot(x1 - 2 * x2 + x3, y1 - 2 * y2 + y3));
    // Far beyond the image a coarse curve is invisible; the cap keeps the cost bounded.
    constexpr double kMaxSteps = 4096;
    const int n = int(std::clamp(std::ceil(std::sqrt(3 * d)), 1.0, kMaxSteps));
    TPoint previous = p0;
    for (int i = 1; i < n; ++i) {
        const double t = double(i) / n, s = 1 - t;
        const double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, e = t * t * t;
        const double x = a * x0 + b * x1 + c * x2 + e * x3;
        const double y = a * y0 + b * y1 + c * y2 + e * y3;
        // Inside the hull of 32-bit points, so the rounded values fit.
        const TPoint p{std::int32_t(std::nearbyint(x)), std::int32_t(std::nearbyint(y))};
        if (p != previous) out.push_back(previous = p);
    }
    out.push_back(p3);
}

}  // namespace np
