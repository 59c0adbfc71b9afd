#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/color.h"

namespace np {

// The colour frames of a show, [frame][row][column], in one contiguous block: a frame's row is
// a span into it, and a whole file's cells are inflated straight into it.
class ColorFrameStore {
  public:
    ColorFrameStore() = default;
    // Sizes the store for frames × rows × columns cells, all 0. Counts must be non-negative.
    ColorFrameStore(std::int32_t frames, std::int32_t rows, std::int32_t cols)
        : frames_(frames),
          rows_(rows),
          cols_(cols),
          cells_(std::size_t(frames) * std::size_t(rows) * std::size_t(cols)) {}

    std::int32_t frame_count() const { return frames_; }
    std::int32_t row_count() const { return rows_; }
    std::int32_t col_count() const { return cols_; }
    bool empty() const { return cells_.empty(); }

    bool Contains(std::int32_t frame, std::int32_t row, std::int32_t col) const {
        return frame >= 0 && frame < frames_ && row >= 0 && row < rows_ && col >= 0 && col < cols_;
    }
    // Unchecked: callers test Contains first where the indices come from data.
    TColor At(std::int32_t frame, std::int32_t row, std::int32_t col) const {
        return cells_[Index(frame, row, col)];
    }
    TColor& At(std::int32_t frame, std::int32_t row, std::int32_t col) {
        return cells_[Index(frame, row, col)];
    }
    std::span<const TColor> Row(std::int32_t frame, std::int32_t row) const {
        return {cells_.data() + Index(frame, row, 0), std::size_t(cols_)};
    }

    std::span<TColor> cells() { return cells_; }
    std::span<const TColor> cells() const { return cells_; }
    std::span<std::uint8_t> cell_bytes() {
        return {reinterpret_cast<std::uint8_t*>(cells_.data()), cells_.size() * sizeof(TColor)};
    }

  private:
    std::size_t Index(std::int32_t frame, std::int32_t row, std::int32_t col) const {
        return (std::size_t(frame) * std::size_t(rows_) + std::size_t(row)) * std::size_t(cols_) +
               std::size_t(col);
    }

    std::int32_t frames_ = 0;
    std::int32_t rows_ = 0;
    std::int32_t cols_ = 0;
    std::vector<TColor> cells_;
};

}  // namespace np
