#pragma once

#include "show/grid_file.h"

namespace np {

// The bundled demo grid show: 24 × 48 cells of 12 × 12 pixels, 360 frames of a rainbow sweep,
// comet chases, colour ripples and a scrolling sign.
GridShow MakeDemoGridShow();

}  // namespace np
