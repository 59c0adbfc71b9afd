#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <typeinfo>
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

// What a grid read ends with: the show's dimensions, cells and check, or the error's kind and
// text. Reads that must agree compare these.
struct GridOutcome {
    std::string error;
    std::int32_t frames = 0, rows = 0, cols = 0, cell_width = 0, cell_height = 0;
    std::vector<std::uint8_t> cells;
    std::uint32_t stored_crc = 0;
    std::optional<std::uint32_t> computed_crc;

    bool operator==(const GridOutcome&) const = default;
};

GridOutcome GridOutcomeOf(const GridShow& show);

// The outcome `read` returns, or the error it raises.
template <class Read>
GridOutcome CaptureGridOutcome(Read read) {
    try {
        return read();
    } catch (const std::exception& e) {
        GridOutcome o;
        o.error = std::string(typeid(e).name()) + ": " + e.what();
        return o;
    }
}

// A show file whose body is `head`, then `unit` `count` times, then `tail`: gigabytes of body in
// a few megabytes of file, made without holding the body. Each unit is deflated on its own (a
// full flush before it), so its deflate bytes are repeated rather than deflated again.
std::vector<std::uint8_t> RepeatedBodyFile(const ShowMagic& magic,
                                           std::span<const std::uint8_t> head,
                                           std::span<const std::uint8_t> unit, std::uint64_t count,
                                           std::span<const std::uint8_t> tail = {});

// A unique temporary file path for this test process; removed by the caller if it cares.
std::string TempPath(const std::string& name);

}  // namespace np::test
