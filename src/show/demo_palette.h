#pragma once

#include "core/color.h"

namespace np {

// Colour helpers of the demo shows.

// Hue in degrees (any value, taken modulo 360), saturation and value in 0 … 1.
TColor HsvColor(double hue_degrees, double saturation, double value);
// Every channel times v (clamped to 0 … 1), rounded.
TColor ScaledColor(TColor color, double v);

}  // namespace np
