#pragma once

#include <QImage>
#include <cstdint>

namespace np {

class TShowDocument;

// The picture a file manager shows for a show: the frame a third of the way in, drawn as the
// player draws it and scaled to fit `size` × `size` (never enlarged beyond twice its size, so
// small grids stay recognisable without turning into blocks).
QImage ShowThumbnail(TShowDocument& document, int size);
// The frame (0-based) a thumbnail shows: a third of the way in. A grid show needs no other
// (TShowDocument::ReadGridFrameFile).
std::int32_t ThumbnailFrame(std::int32_t frame_count);

}  // namespace np
