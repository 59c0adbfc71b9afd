#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "core/color.h"

namespace np {

// The colour frames of a show, [frame][row][column], in one contiguous block: a frame's row is
// a span into it, and a whole file's cells are inflated straight into it.
class ColorFrameStore {
  public:
    enum class Fill { kZero, kUninitialized };

    ColorFrameStore() = default;
    // Sizes the store for frames × rows × columns cells, all 0 unless the caller is about to
    // overwrite every cell. Counts must be non-negative. Raises "Out of memory".
    ColorFrameStore(std::int32_t frames, std::int32_t rows, std::int32_t cols,
                    Fill fill = Fill::kZero);

    // Uninitialised memory for a whole body, inflated at once, that holds cells further in.
    class Block {
      public:
        Block() = default;
        explicit Block(std::size_t bytes);  // raises "Out of memory"
        std::span<std::uint8_t> bytes() const { return {data_.get(), size_}; }

      private:
        friend class ColorFrameStore;
        struct Free {
            void operator()(std::uint8_t* p) const;
        };
        std::unique_ptr<std::uint8_t[], Free> data_;
        std::size_t size_ = 0;
    };
    // Maps the pages of a large block in on other threads, from its start on, while the
    // caller fills it in order; stops and waits for them when destroyed. Nothing happens for
    // a small block or where no thread can be had.
    class Populating {
      public:
        explicit Populating(const Block& block);
        ~Populating();
        Populating(const Populating&) = delete;
        Populating& operator=(const Populating&) = delete;

      private:
        void Run();

        std::uint8_t* data_;
        std::size_t size_;
        std::atomic<std::size_t> next_{0};  // the start of the next stretch to map in
        std::atomic<bool> stop_{false};
        std::vector<std::thread> threads_;
    };

    // A store over the cells at `offset` (a multiple of 4) of `block`, which must hold them.
    ColorFrameStore(std::int32_t frames, std::int32_t rows, std::int32_t cols, Block block,
                    std::size_t offset);

    std::int32_t frame_count() const { return frames_; }
    std::int32_t row_count() const { return rows_; }
    std::int32_t col_count() const { return cols_; }
    bool empty() const { return count_ == 0; }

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
        return {cells_ + Index(frame, row, 0), std::size_t(cols_)};
    }

    std::span<TColor> cells() { return {cells_, count_}; }
    std::span<const TColor> cells() const { return {cells_, count_}; }
    std::span<std::uint8_t> cell_bytes() {
        return {reinterpret_cast<std::uint8_t*>(cells_), count_ * sizeof(TColor)};
    }

  private:
    std::size_t Index(std::int32_t frame, std::int32_t row, std::int32_t col) const {
        return (std::size_t(frame) * std::size_t(rows_) + std::size_t(row)) * std::size_t(cols_) +
               std::size_t(col);
    }

    std::int32_t frames_ = 0;
    std::int32_t rows_ = 0;
    std::int32_t cols_ = 0;
    Block block_;
    TColor* cells_ = nullptr;  // into block_
    std::size_t count_ = 0;
};

}  // namespace np
