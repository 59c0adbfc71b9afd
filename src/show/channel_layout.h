#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/color_order.h"
#include "core/errors.h"

namespace np {

// A layout that cannot be used; what() names the matrix and the field.
class LayoutError : public Error {
  public:
    explicit LayoutError(Msg id, std::vector<std::string> details = {})
        : Error(id, std::move(details)) {}
    LayoutError(Msg id, std::vector<std::string> details, const Error& cause)
        : Error(id, std::move(details), cause) {}
};

// One matrix of lamps wired as strings: pixel 0 at `start`, strings running along `direction`
// (a row each when horizontal, a column each when vertical), every other string back again
// when `zigzag`. Its pixels take three channels each from `first_channel` on.
struct TChannelMatrix {
    std::uint32_t first_channel = 0;  // 0-based in the channel space
    std::int32_t cols = 0, rows = 0;
    enum class Start { TopLeft, TopRight, BottomLeft, BottomRight } start = Start::TopLeft;
    enum class Direction { Horizontal, Vertical } direction = Direction::Horizontal;
    bool zigzag = false;
    TColorOrder order = TColorOrder::RGB;
    // Placement of its top-left cell in the grid, in cells. Without x: right of the matrix
    // before (0 for the first); without y: level with it.
    std::optional<std::int32_t> x, y;
};

// Cells of a layout at most (4 Mi, e.g. 2048 x 2048): the player keeps a channel index per
// cell, and a grid of cells beyond this cannot be drawn at any cell size anyway.
inline constexpr std::int64_t kMaxLayoutCells = std::int64_t(1) << 22;
// Columns or rows of one matrix, and x or y, at most.
inline constexpr std::int32_t kMaxLayoutSide = 65535;

// How the channels of a frame are drawn as the cells of a grid show.
class TChannelLayout {
  public:
    TChannelLayout() = default;
    // Cells row by row from channel 0, three channels each.
    static TChannelLayout Grid(std::int32_t cols, std::int32_t rows,
                               TColorOrder order = TColorOrder::RGB);
    // channel_count / 3 cells (one at least) in the grid nearest a square that holds them:
    // ⌈√cells⌉ columns and the rows they need.
    static TChannelLayout NearSquare(std::uint32_t channel_count,
                                     TColorOrder order = TColorOrder::RGB);
    // {"matrices": [{"first_channel": 0, "cols": 32, "rows": 8, "start": "top-left",
    //   "direction": "horizontal", "zigzag": true, "order": "GRB", "x": 0, "y": 0}, …]}
    // Raises LayoutError naming the line and column of a syntax error, or the matrix and field.
    static TChannelLayout FromJson(std::span<const std::uint8_t> json);
    // The same for a file; the message names the file too. FileError when it cannot be read.
    static TChannelLayout FromFile(const std::string& path);
    // Raises LayoutError for a matrix that cannot be placed (sizes, placement, too many cells).
    static TChannelLayout FromMatrices(std::vector<TChannelMatrix> matrices);

    // The grid the cells fill: the matrices' bounding box from (0, 0).
    std::int32_t Cols() const { return cols_; }
    std::int32_t Rows() const { return rows_; }
    const std::vector<TChannelMatrix>& Matrices() const { return matrices_; }
    // Channels up to the last any matrix reads.
    std::uint64_t ChannelsUsed() const { return channels_used_; }
    // "32 x 8 cells" or "2 matrices, 64 x 8 cells": what `info` and the player say.
    std::string Describe() const;

    // Cells row by row (Cols() x Rows()); cells no matrix covers are black, and so are the
    // channels past the end of `channels`. cells.size() must be Cols() * Rows(). Allocates
    // nothing.
    void Map(std::span<const std::uint8_t> channels, std::span<TColor> cells) const;

  private:
    void Place();

    std::vector<TChannelMatrix> matrices_;
    std::int32_t cols_ = 0, rows_ = 0;
    std::uint64_t channels_used_ = 0;
    // For every cell, its first channel and the byte positions in TColor of the channel's
    // three values; kNoChannel for a cell no matrix covers.
    static constexpr std::uint32_t kNoChannel = UINT32_MAX;
    struct CellSource {
        std::uint32_t channel = kNoChannel;
        std::uint8_t shifts[3] = {0, 8, 16};
    };
    std::vector<CellSource> sources_;
};

// "top-left", … and "horizontal", "vertical" as the layout file writes them.
std::optional<TChannelMatrix::Start> ParseMatrixStart(std::string_view text);
std::optional<TChannelMatrix::Direction> ParseMatrixDirection(std::string_view text);

// The drawn size of a cell at most, either way.
inline constexpr std::int32_t kMaxChannelCellSide = 1024;
// "W" or "WxH" of `--cell` (1 … kMaxChannelCellSide); nothing for anything else.
std::optional<std::pair<std::int32_t, std::int32_t>> ParseCellSize(std::string_view text);

// "COLSxROWS" of `--grid` (cols and rows 1 … kMaxLayoutSide); nothing for anything else.
std::optional<std::pair<std::int32_t, std::int32_t>> ParseGridSize(std::string_view text);

}  // namespace np
