#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/color.h"
#include "show/container.h"
#include "show/grid_file.h"

namespace np::test {

// A grid show whose cell (f, r, c) has a colour that names it, so misplaced cells show.
GridShow NumberedGridShow(int frames, int rows, int cols, int cell_width, int cell_height);
TColor NumberedCell(int f, int r, int c);

// A grid body as raw bytes (header fields as given, `cells` appended as 32-bit values).
std::vector<std::uint8_t> GridBody(std::int32_t frames, std::uint16_t rows, std::uint16_t cols,
                                   std::uint16_t cell_width, std::uint16_t cell_height,
                                   const std::vector<TColor>& cells);

// A unique temporary file path for this test process; removed by the caller if it cares.
std::string TempPath(const std::string& name);

}  // namespace np::test
