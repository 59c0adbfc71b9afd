#pragma once

#include <QImage>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace np {

class TShowDocument;

// The picture a file manager shows for a show: one frame drawn as the player draws it and
// scaled to fit `size` × `size` (never enlarged beyond twice its size, so small grids stay
// recognisable without turning into blocks).
QImage ShowThumbnail(TShowDocument& document, int size, std::int32_t frame);

// The frames (0-based) a thumbnail chooses from: the middles of eight equal parts of the show,
// fewer for a shorter one. A single frame far in says little of a show that fades in and out.
std::vector<std::int32_t> ThumbnailSamples(std::int32_t frame_count);
// Of the samples, the one drawn brightest (the earliest of equals), rendering each.
std::int32_t BrightestFrame(TShowDocument& document);
// The same for a grid file from its cells, in one pass over its body and the memory of one
// frame: the document need hold no more than the frame chosen.
std::int32_t BrightestGridFrame(std::span<const std::uint8_t> file);

// Reads a show, scene or sequence (chosen by its content) and draws its brightest sample.
QImage FileThumbnail(const std::string& file_name, int size);

}  // namespace np
