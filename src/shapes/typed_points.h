#pragma once

#include <span>

#include "shapes/point.h"

namespace np {

class TCanvas;

// Draws the figures that points (whole pixels) and their path point types describe, with the
// canvas's current pen, through its move-to, line-to and Bezier-to; it opens and closes no
// path itself (bracket the call with BeginPath / EndPath for a filled figure).
//   6 move-to (starts a figure), 2 line-to, 3 line-to then back to the figure start,
//   4 Bezier-to: points i, i + 1, i + 2; back to the figure start when type i + 2 is 5,
//   5 at the start of a group: the same segment, then back to where that segment began;
//   anything else draws nothing.
// A figure never moved to starts at the canvas's position on entry. Fewer types than the walk
// needs is a RangeError, raised with the segments before it drawn; a Bezier group lacking its
// last points is skipped.
void DrawTypedPoints(TCanvas& canvas, std::span<const TPoint> points,
                     std::span<const std::uint8_t> types);
// Raises what DrawTypedPoints would raise for these points and types, drawing nothing.
void CheckTypedPoints(std::span<const TPoint> points, std::span<const std::uint8_t> types);

}  // namespace np
