#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/errors.h"
#include "show/color_frames.h"
#include "show/show_document.h"

namespace np {

inline constexpr std::size_t kGridHeaderSize = 14;

// A grid show as stored: the colour frames and the cell size.
struct GridShow {
    ColorFrameStore frames;
    std::int32_t cell_width = 0;
    std::int32_t cell_height = 0;
    BodyCheck check;
};

// What a file that is not a grid show raises.
WrongFormatError NotAGridFile();
// Refuses a file that cannot be a grid show from its first kContainerHeaderSize bytes.
void CheckGridFileHead(std::span<const std::uint8_t> head, std::uint64_t file_size);

// Parses a whole grid file. Wrong magic: WrongFormatError("文件格式错误", "警告"). A body shorter
// than its header or its cells is refused; bytes after the last cell are ignored.
GridShow ParseGridFile(std::span<const std::uint8_t> file, ReadOptions options = {});

// The grid file for a show (dimensions must fit their 16-bit fields).
std::vector<std::uint8_t> WriteGridFile(const GridShow& show);

// Lays the cells of one frame into a bitmap of the grid frame size: each cell a rectangle of
// its colour, one black pixel between cells, no border.
void RenderGridCells(const ColorFrameStore& frames, std::int32_t frame, std::int32_t cell_width,
                     std::int32_t cell_height, QImage& bitmap);

}  // namespace np
