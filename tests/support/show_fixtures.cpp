/*
 * Makes grid shows with predictable cells and flattens shows for comparison. NumberedGridShow
 * takes its colours from NumberedCell, GridBody writes a body byte by byte, and GridOutcomeOf
 * copies a show into a GridOutcome that compares as a whole.
 */
#include "support/show_fixtures.h"

#include <unistd.h>

#include <filesystem>

#include "core/byte_writer.h"

namespace np::test {

// Cell (0, 0, 0) gets 16, 32, 48. The casts wrap at 256, so column 35 gives 261 - 256 = 5; as the
// factors are odd, a channel repeats only after 256 steps.
TColor NumberedCell(int f, int r, int c) {
    return MakeColor(std::uint8_t(16 + c * 7), std::uint8_t(32 + r * 11),
                     std::uint8_t(48 + f * 13));
}

GridShow NumberedGridShow(int frames, int rows, int cols, int cell_width, int cell_height) {
    GridShow show;
    show.frames = ColorFrameStore(frames, rows, cols);
    show.cell_width = cell_width;
    show.cell_height = cell_height;
    for (int f = 0; f < frames; ++f)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) show.frames.At(f, r, c) = NumberedCell(f, r, c);
    return show;
}

std::vector<std::uint8_t> GridBody(std::int32_t frames, std::uint16_t rows, std::uint16_t cols,
                                   std::uint16_t cell_width, std::uint16_t cell_height,
                                   const std::vector<TColor>& cells) {
    // The header takes 4 + 5 x 2 = 14 bytes. Its counts are not checked against cells.size().
    ByteWriter w;
    w.WriteI32(frames);
    w.WriteU16(rows);
    w.WriteU16(cols);
    w.WriteU16(cell_width);
    w.WriteU16(cell_height);
    w.WriteU16(0xBEEF);  // reserved: any value
    for (TColor c : cells) w.WriteU32(c);
    return w.Take();
}

std::string TempPath(const std::string& name) {
    // The process id keeps test programs running side by side apart; within one process the same
    // name gives the same path.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("neonplay-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

GridOutcome GridOutcomeOf(const GridShow& show) {
    GridOutcome o;
    o.frames = show.frames.frame_count();
    o.rows = show.frames.row_count();
    o.cols = show.frames.col_count();
    o.cell_width = show.cell_width;
    o.cell_height = show.cell_height;
    const auto* cells = reinterpret_cast<const std::uint8_t*>(show.frames.cells().data());
    o.cells.assign(cells, cells + show.frames.cells().size_bytes());
    o.stored_crc = show.check.stored_crc;
    o.computed_crc = show.check.computed_crc;
    return o;
}

}  // namespace np::test
