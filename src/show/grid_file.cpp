#include "show/grid_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "core/checked.h"
#include "core/errors.h"
#include "show/container.h"

namespace np {

static_assert(std::endian::native == std::endian::little,
              "cells are inflated straight into TColor storage");

GridShow ParseGridFile(std::span<const std::uint8_t> file, ReadOptions options) {
    if (!HasMagic(file, kGridMagic)) throw WrongFormatError("文件格式错误", "警告", false);
    BodyInflater body(file.subspan(kGridMagic.size()), options.verify_crc);

    std::uint8_t header_bytes[kGridHeaderSize];
    body.Read(header_bytes, "grid header");
    ByteReader header(header_bytes);
    std::int32_t frames = header.ReadI32();
    std::int32_t rows = header.ReadU16();
    std::int32_t cols = header.ReadU16();
    std::int32_t cell_width = header.ReadU16();
    std::int32_t cell_height = header.ReadU16();

    if (frames < 0) throw RangeError();  // the store cannot be sized
    // The first cell of each row is addressed even when a row has no cells.
    if (frames > 0 && rows > 0 && cols == 0) throw RangeError();
    // The frame bitmap must be representable before anything plays.
    if (rows > 0 && cols > 0)
        CheckFrameBitmapSize(CheckedSub(CheckedMul(CheckedAdd(cell_width, 1), cols), 1),
                             CheckedSub(CheckedMul(CheckedAdd(cell_height, 1), rows), 1));

    std::uint64_t cell_bytes =
        std::uint64_t(frames) * std::uint64_t(rows) * std::uint64_t(cols) * 4;
    if (cell_bytes > body.left())
        throw TruncatedDataError("grid cells (body)", std::int64_t(body.produced()),
                                 std::int64_t(cell_bytes), std::int64_t(body.left()));

    GridShow show;
    show.frames = ColorFrameStore(frames, rows, cols);
    body.Read(show.frames.cell_bytes(), "grid cells");
    show.cell_width = cell_width;
    show.cell_height = cell_height;
    body.Finish();
    show.check.stored_crc = body.stored_crc();
    if (options.verify_crc) show.check.computed_crc = body.computed_crc();
    return show;
}

std::vector<std::uint8_t> WriteGridFile(const GridShow& show) {
    const ColorFrameStore& f = show.frames;
    constexpr std::int32_t kMax16 = std::numeric_limits<std::uint16_t>::max();
    if (f.row_count() > kMax16 || f.col_count() > kMax16 || show.cell_width < 0 ||
        show.cell_width > kMax16 || show.cell_height < 0 || show.cell_height > kMax16)
        throw RangeError();
    ByteWriter body;
    body.WriteI32(f.frame_count());
    body.WriteU16(std::uint16_t(f.row_count()));
    body.WriteU16(std::uint16_t(f.col_count()));
    body.WriteU16(std::uint16_t(show.cell_width));
    body.WriteU16(std::uint16_t(show.cell_height));
    body.WriteU16(0);
    for (TColor c : f.cells()) body.WriteU32(c);
    return WriteContainer(kGridMagic, body.bytes());
}

void RenderGridCells(const ColorFrameStore& frames, std::int32_t frame, std::int32_t cell_width,
                     std::int32_t cell_height, QImage& bitmap) {
    if (frame < 0 || frame >= frames.frame_count()) return;
    if (bitmap.isNull()) return;
    const int width = bitmap.width();
    const int height = bitmap.height();
    const qsizetype stride = bitmap.bytesPerLine();
    std::uint8_t* bits = bitmap.bits();
    const std::int32_t rows = frames.row_count();
    const std::int32_t cols = frames.col_count();

    constexpr std::uint32_t kBlack = 0xFF000000u;
    // One scanline per row of cells, then copied down the cell's height; gaps stay black.
    for (std::int32_t r = 0; r < rows; ++r) {
        const int top = r * (cell_height + 1);
        if (top >= height) break;
        auto* line = reinterpret_cast<std::uint32_t*>(bits + top * stride);
        std::span<const TColor> colours = frames.Row(frame, r);
        std::uint32_t* px = line;
        std::uint32_t* const end = line + width;
        for (std::int32_t c = 0; c < cols && px < end; ++c) {
            const std::uint32_t argb = ToArgb(colours[c]);
            for (std::int32_t i = 0; i < cell_width && px < end; ++i) *px++ = argb;
            if (px < end) *px++ = kBlack;
        }
        const int bottom = std::min(top + cell_height, height);
        for (int y = top + 1; y < bottom; ++y)
            std::memcpy(bits + y * stride, line, std::size_t(width) * 4);
        if (cell_height == 0) std::fill_n(line, width, kBlack);
        if (bottom < height)
            std::fill_n(reinterpret_cast<std::uint32_t*>(bits + bottom * stride), width, kBlack);
    }
}

}  // namespace np
