#pragma once

#include <array>
#include <cstdint>

#include "core/color.h"

namespace np {

// The fixed 256-colour table of 8-bit export: a 6 × 6 × 6 colour cube (indexes 0–215,
// index = 36 r + 6 g + b over the levels 0, 51, …, 255) followed by 40 greys that lie between
// the cube's own greys (indexes 216–255). The same table serves every frame of every file.
inline constexpr int kHalftoneColors = 256;
const std::array<TColor, kHalftoneColors>& HalftonePalette();

// Maps a colour to the index of its nearest table colour (squared RGB distance; a tie goes to
// the lower index). Built once from small per-channel tables: no search per pixel.
class HalftoneMapper {
  public:
    static const HalftoneMapper& Instance();

    std::uint8_t Map(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
        const std::uint8_t cube =
            std::uint8_t(cube_index_[0][r] + cube_index_[1][g] + cube_index_[2][b]);
        const std::uint32_t cube_dist = cube_err2_[r] + cube_err2_[g] + cube_err2_[b];
        const GreyChoice& grey = grey_for_sum_[r + g + b];
        const int dr = int(r) - grey.level, dg = int(g) - grey.level, db = int(b) - grey.level;
        const std::uint32_t grey_dist = std::uint32_t(dr * dr + dg * dg + db * db);
        if (grey_dist < cube_dist || (grey_dist == cube_dist && grey.index < cube))
            return grey.index;
        return cube;
    }
    // Maps one row of Format_RGB32 pixels (0xFFRRGGBB) to indexes.
    void MapRow(const std::uint32_t* pixels, int count, std::uint8_t* out) const;

  private:
    HalftoneMapper();

    struct GreyChoice {
        std::uint8_t level;
        std::uint8_t index;
    };
    std::uint8_t cube_index_[3][256];
    std::uint32_t cube_err2_[256];
    GreyChoice grey_for_sum_[766];
};

}  // namespace np
