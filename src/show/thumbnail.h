#pragma once

#include <QImage>

namespace np {

class TShowDocument;

// The picture a file manager shows for a show: the frame a third of the way in, drawn as the
// player draws it and scaled to fit `size` × `size` (never enlarged beyond twice its size, so
// small grids stay recognisable without turning into blocks).
QImage ShowThumbnail(TShowDocument& document, int size);

}  // namespace np
