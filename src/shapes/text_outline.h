#pragma once

#include <QPainterPath>
#include <memory>

#include "shapes/font_graphic.h"

namespace np {

// A text shape whose outline and filled region come from a path, such as one made with
// QPainterPath::addText: the outline keeps the path's figures (move-to, line-to and Bezier
// points, the last point of a closed figure flagged closing), in hundredths of a pixel; the
// region is the set of pixels a fill of the path paints (its own fill rule, no antialiasing),
// as rectangles. Coordinates are those of the path.
std::unique_ptr<TFontGraphic> FontGraphicFromPath(TCanvas* canvas, const QPainterPath& path);

}  // namespace np
