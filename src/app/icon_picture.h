#pragma once

#include <QImage>

namespace np {

// The program's 32 × 32 icon picture (ARGB, transparent outside the rounded square): shown under
// the show in full screen and stamped on exported frames.
QImage NeonplayIcon();

}  // namespace np
