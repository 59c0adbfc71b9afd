#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/color.h"
#include "core/color_order.h"

namespace np {

// How the cells of one frame become channel bytes: the cells in row-major order (row 0
// column 0 first), from `first_cell` on, `cell_count` of them (−1: every cell from the first),
// three channels a cell in `order`, every channel through one lookup table of brightness and
// gamma.
struct TChannelMapSettings {
    TColorOrder order = TColorOrder::RGB;
    std::int32_t first_cell = 0;
    std::int32_t cell_count = -1;
    std::int32_t brightness = 100;  // percent, 0 … 100
    double gamma = 1.0;             // 1: linear; > 0
    bool operator==(const TChannelMapSettings&) const = default;
};

class TChannelMap {
  public:
    // Raises RangeError for a negative first cell, a cell count below −1, a brightness outside
    // 0 … 100 or a gamma that is not a positive finite number.
    explicit TChannelMap(const TChannelMapSettings& settings = {});

    const TChannelMapSettings& settings() const { return settings_; }

    // Cells taken from a frame of `frame_cells` cells: the count asked for, cut at the frame's
    // end; 0 when the first cell lies past it.
    std::int32_t CellsUsed(std::int32_t frame_cells) const;
    std::size_t ChannelCount(std::int32_t frame_cells) const {
        return std::size_t(CellsUsed(frame_cells)) * 3;
    }

    // Writes ChannelCount(cells.size()) bytes to `out`, which must hold at least that many.
    void Map(std::span<const TColor> cells, std::uint8_t* out) const;
    // Writes the channels of `count` mapped cells starting at mapped cell `from` (0 is the
    // map's first cell): one packet's share, written straight into its payload. The range must
    // lie inside CellsUsed(cells.size()).
    void MapCells(std::span<const TColor> cells, std::int32_t from, std::int32_t count,
                  std::uint8_t* out) const;

    // Channels taken as they are (a sequence's frame): `count` bytes from `in` to `out`, in
    // threes reordered from RGB into the map's order, every byte through the table. A last
    // group of fewer than three keeps its order. The cell range settings play no part.
    void MapChannels(const std::uint8_t* in, std::size_t count, std::uint8_t* out) const;

    // The byte a channel value of 0 … 255 becomes.
    std::uint8_t Level(std::uint8_t value) const { return table_[value]; }

  private:
    TChannelMapSettings settings_;
    std::array<std::uint8_t, 256> table_{};
    std::array<std::uint8_t, 3> shifts_{};  // bit position in TColor of each output channel
    bool identity_ = true;                  // the table changes no value
    bool reorders_ = false;                 // the order is not RGB
};

}  // namespace np
