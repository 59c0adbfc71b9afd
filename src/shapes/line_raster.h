#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "shapes/point.h"

namespace np {

// One-pixel lines on pixel centres. A line from a to b lights a and every pixel up to b, never
// b itself, whatever its direction; a line to its own start lights nothing. The pixels between
// the ends do not depend on the direction: where the line passes exactly halfway between two
// pixels, the one with the smaller coordinate is lit. Only pixels inside [0, width) x
// [0, height) are visited, so a line of any length costs at most one step per visible column
// (or row).
template <class Plot>
void ForEachLinePixel(TPoint a, TPoint b, std::int32_t width, std::int32_t height, Plot&& plot) {
    const std::int64_t dx = std::int64_t(b.X) - a.X;
    const std::int64_t dy = std::int64_t(b.Y) - a.Y;
    const std::int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    if (n == 0 || width <= 0 || height <= 0) return;
    const bool x_major = std::llabs(dx) >= std::llabs(dy);
    const std::int64_t major0 = x_major ? a.X : a.Y;
    const std::int64_t minor0 = x_major ? a.Y : a.X;
    const std::int64_t step = (x_major ? dx : dy) > 0 ? 1 : -1;
    const std::int64_t slope = x_major ? dy : dx;  // minor change over n major steps
    const std::int64_t major_size = x_major ? width : height;
    const std::int64_t minor_size = x_major ? height : width;

    // Steps i in [first, last] keep the major coordinate major0 + step * i inside the image.
    std::int64_t first = 0, last = n - 1;
    if (step > 0) {
        first = std::max(first, -major0);
        last = std::min(last, major_size - 1 - major0);
    } else {
        first = std::max(first, major0 - (major_size - 1));
        last = std::min(last, major0);
    }
    if (first > last) return;

    // Minor offset at step i: ceil((2 * i * slope - n) / (2 * n)), the nearest whole offset with
    // halves going down. Kept as k and remainder r = 2n * k - (2 * i * slope - n), 0 <= r < 2n.
    const std::int64_t two_n = 2 * n;
    const __int128 num = __int128(2) * first * slope - n;
    __int128 k = num / two_n;
    if (k * two_n < num) ++k;  // division truncates; make it the ceiling
    std::int64_t r = std::int64_t(k * two_n - num);
    std::int64_t minor = minor0 + std::int64_t(k);
    const std::int64_t two_slope = 2 * slope;
    std::int64_t major = major0 + step * first;
    for (std::int64_t i = first; i <= last; ++i) {
        if (minor >= 0 && minor < minor_size) {
            if (x_major)
                plot(std::int32_t(major), std::int32_t(minor));
            else
                plot(std::int32_t(minor), std::int32_t(major));
        }
        major += step;
        r -= two_slope;
        if (r < 0) {
            r += two_n;
            ++minor;
        } else if (r >= two_n) {
            r -= two_n;
            --minor;
        }
    }
}

// Appends the points of the cubic segment from p0 (not appended) to p3 (appended last), as
// whole pixels close enough together that lines between them follow the curve to within a
// quarter pixel.
void FlattenCubic(TPoint p0, TPoint c1, TPoint c2, TPoint p3, std::vector<TPoint>& out);

}  // namespace np
