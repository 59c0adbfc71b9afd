#include "show/grid_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "core/checked.h"
#include "core/errors.h"
#include "show/container.h"

namespace np {

static_assert(std::endian::native == std::endian::little,
              "cells are inflated straight into TColor storage");

WrongFormatError NotAGridFile() {
    return WrongFormatError(Msg::GridWrongFormat, Msg::CaptionWarning, false);
}

void CheckGridFileHead(std::span<const std::uint8_t> head, std::uint64_t file_size) {
    CheckContainerHead(head, file_size, kGridMagic, NotAGridFile());
}

namespace {

// Bytes after the last cell that a body inflated at once may hold: they are inflated into the
// block with the cells, so more of them go through the streaming read, which drops them.
constexpr std::uint64_t kWholeBodySlack = std::uint64_t(1) << 20;

// Reads and checks the fixed header; `left` is what the body holds after it.
GridHeader ReadGridHeader(std::span<const std::uint8_t, kGridHeaderSize> bytes,
                          std::uint64_t left) {
    ByteReader header(bytes);
    GridHeader h;
    h.frames = header.ReadI32();
    h.rows = header.ReadU16();
    h.cols = header.ReadU16();
    h.cell_width = header.ReadU16();
    h.cell_height = header.ReadU16();

    if (h.frames < 0) throw RangeError("grid frame count", h.frames);  // the store cannot be sized
    // The first cell of each row is addressed even when a row has no cells.
    if (h.frames > 0 && h.rows > 0 && h.cols == 0) throw RangeError("grid column count", 0);
    // The frame bitmap must be representable before anything plays.
    if (h.rows > 0 && h.cols > 0)
        CheckFrameBitmapSize(CheckedSub(CheckedMul(CheckedAdd(h.cell_width, 1), h.cols), 1),
                             CheckedSub(CheckedMul(CheckedAdd(h.cell_height, 1), h.rows), 1));

    h.cell_bytes = ShowCellBytes(h.frames, h.rows, h.cols);
    if (h.cell_bytes > left)
        throw TruncatedDataError("grid cells (body)", std::int64_t(kGridHeaderSize),
                                 std::int64_t(h.cell_bytes), std::int64_t(left));
    CheckShowCellBudget(h.frames, h.rows, h.cols);
    return h;
}

// The body inflated at once into the block that becomes the store; nullopt when the stream is
// not exactly a sound body of UnpackedSize bytes, which the streaming read then reports.
std::optional<GridShow> ReadWholeGridBody(const BodyHeader& body, ReadOptions options) {
    const std::size_t size = std::size_t(body.unpacked_size);
    if (size < kGridHeaderSize) return std::nullopt;
    // Two bytes ahead of the 14-byte header put the cells on a 4-byte boundary.
    constexpr std::size_t kLead = 2;
    ColorFrameStore::Block block;
    try {
        block = ColorFrameStore::Block(kLead + size);
    } catch (const OutOfMemoryError&) {
        return std::nullopt;  // the streaming read sizes only what the header asks for
    }
    const std::span<std::uint8_t> unpacked = block.bytes().subspan(kLead);
    std::uint32_t crc = 0;
    {
        const ColorFrameStore::Populating populating(block);
        if (!InflateWholeBody(body.packed, unpacked, options.verify_crc ? &crc : nullptr))
            return std::nullopt;
    }
    const GridHeader h = ReadGridHeader(unpacked.first<kGridHeaderSize>(), size - kGridHeaderSize);
    GridShow show;
    show.check.stored_crc = body.stored_crc;
    if (options.verify_crc) show.check.computed_crc = crc;
    show.frames =
        ColorFrameStore(h.frames, h.rows, h.cols, std::move(block), kLead + kGridHeaderSize);
    show.cell_width = h.cell_width;
    show.cell_height = h.cell_height;
    return show;
}

}  // namespace

GridHeader ReadGridHeader(BodyInflater& body) {
    std::uint8_t header_bytes[kGridHeaderSize];
    body.Read(header_bytes, "grid header");
    return ReadGridHeader(header_bytes, body.left());
}

GridShow ParseGridFile(std::span<const std::uint8_t> file, ReadOptions options) {
    if (!HasMagic(file, kGridMagic)) throw NotAGridFile();
    const std::span<const std::uint8_t> from_offset10 = file.subspan(kGridMagic.size());
    if (options.inflate_at_once) {
        const BodyHeader body = ReadBodyHeader(from_offset10);
        // The header alone first: what it claims is judged before the body's memory is taken.
        BodyInflater head(from_offset10);
        const GridHeader h = ReadGridHeader(head);
        if (std::uint64_t(body.unpacked_size) - kGridHeaderSize - h.cell_bytes <= kWholeBodySlack)
            if (auto show = ReadWholeGridBody(body, options)) return *std::move(show);
    }

    // Streaming, for a body that is damaged, short or longer than UnpackedSize (the extra is
    // ignored): the same outcome, with the error naming what and where.
    GridBodyReader reader(from_offset10, options);
    reader.Finish();
    return std::move(reader.show());
}

GridBodyReader::GridBodyReader(std::span<const std::uint8_t> from_offset10, ReadOptions options)
    : verify_crc_(options.verify_crc), body_(from_offset10, options.verify_crc) {
    const GridHeader h = ReadGridHeader(body_);
    show_.frames = ColorFrameStore(h.frames, h.rows, h.cols, ColorFrameStore::Fill::kUninitialized);
    cells_ = show_.frames.cell_bytes();
    show_.cell_width = h.cell_width;
    show_.cell_height = h.cell_height;
}

void GridBodyReader::ReadCells(std::size_t bytes) {
    bytes = std::size_t(std::min<std::uint64_t>(bytes, cells_.size() - cells_read_));
    body_.Read(cells_.subspan(std::size_t(cells_read_), bytes), "grid cells");
    cells_read_ += bytes;
}

void GridBodyReader::Finish() {
    ReadCells(std::size_t(cells_.size() - cells_read_));
    body_.Finish();
    show_.check.stored_crc = body_.stored_crc();
    if (verify_crc_) show_.check.computed_crc = body_.computed_crc();
}

GridFrameReader::GridFrameReader(std::span<const std::uint8_t> from_offset10, ReadOptions options)
    : verify_crc_(options.verify_crc),
      body_(from_offset10, options.verify_crc),
      header_(ReadGridHeader(body_)) {}

GridFrameReader::GridFrameReader(const TFileReader& file, ReadOptions options)
    : verify_crc_(options.verify_crc),
      body_(file, options.verify_crc),
      header_(ReadGridHeader(body_)) {}

ColorFrameStore GridFrameReader::ReadFrame(std::int32_t frame) {
    if (frame < next_frame_ || frame >= header_.frames) throw RangeError("grid frame", frame);
    body_.Skip(std::uint64_t(frame - next_frame_) * header_.frame_bytes(), "grid cells");
    ColorFrameStore store(1, header_.rows, header_.cols, ColorFrameStore::Fill::kUninitialized);
    body_.Read(store.cell_bytes(), "grid cells");
    next_frame_ = frame + 1;
    return store;
}

BodyCheck GridFrameReader::Finish() {
    // The cells first, so that what is wrong with them is named as the whole read names it.
    body_.Skip(header_.cell_bytes - std::uint64_t(next_frame_) * header_.frame_bytes(),
               "grid cells");
    body_.Finish();
    BodyCheck check = StoredCheck();
    if (verify_crc_) check.computed_crc = body_.computed_crc();
    return check;
}

BodyCheck GridFrameReader::StoredCheck() const {
    BodyCheck check;
    check.stored_crc = body_.stored_crc();
    return check;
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

namespace {

constexpr std::uint32_t kBlackPixel = 0xFF000000u;

void FillPixels(std::uint32_t* px, std::size_t n, std::uint32_t value) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i four = _mm_set1_epi32(int(value));
    for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(px + i), four);
#endif
    for (; i < n; ++i) px[i] = value;
}

// One scanline of a row of cells: each cell `cell_width` pixels of its colour, then a black
// pixel, except after the last cell. Cells are laid left to right with 4-pixel stores that may
// run up to two pixels past a cell's gap; the next cell overwrites them. The last three cells
// are laid exactly, so nothing is written beyond the line.
void LayCellRow(std::span<const TColor> colours, std::int32_t cell_width, std::uint32_t* line) {
    const std::size_t n = colours.size();
    std::uint32_t* px = line;
    std::size_t c = 0;
#if defined(__SSE2__)
    for (; c + 4 <= n; ++c) {
        const __m128i four = _mm_set1_epi32(int(ToArgb(colours[c])));
        for (std::int32_t i = 0; i < cell_width; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(px + i), four);
        px[cell_width] = kBlackPixel;
        px += cell_width + 1;
    }
#endif
    for (; c + 1 < n; ++c) {
        px = std::fill_n(px, cell_width, ToArgb(colours[c]));
        *px++ = kBlackPixel;
    }
    if (n > 0) std::fill_n(px, cell_width, ToArgb(colours[n - 1]));
}

}  // namespace

void RenderGridCells(const ColorFrameStore& frames, std::int32_t frame, std::int32_t cell_width,
                     std::int32_t cell_height, QImage& bitmap) {
    if (frame < 0 || frame >= frames.frame_count() || bitmap.isNull()) return;
    const std::int32_t rows = frames.row_count();
    const std::int32_t cols = frames.col_count();
    // The lattice must fill the bitmap exactly; the document sizes it so before every frame.
    if (bitmap.width() != (std::int64_t(cell_width) + 1) * cols - 1 ||
        bitmap.height() != (std::int64_t(cell_height) + 1) * rows - 1)
        return;
    const std::size_t width = std::size_t(bitmap.width());
    const qsizetype stride = bitmap.bytesPerLine();
    std::uint8_t* bits = bitmap.bits();
    constexpr std::uint32_t kBlack = kBlackPixel;
    if (cell_height == 0) {  // only the gap rows exist
        bitmap.fill(kBlack);
        return;
    }

    const std::uint8_t* first_gap = nullptr;
    // One scanline per row of cells, copied down the cell's height; then one black gap row.
    for (std::int32_t r = 0; r < rows; ++r) {
        const qsizetype top = qsizetype(r) * (cell_height + 1);
        auto* line = reinterpret_cast<std::uint32_t*>(bits + top * stride);
        LayCellRow(frames.Row(frame, r), cell_width, line);
        for (std::int32_t y = 1; y < cell_height; ++y)
            std::memcpy(bits + (top + y) * stride, line, width * 4);
        if (r + 1 < rows) {
            std::uint8_t* gap = bits + (top + cell_height) * stride;
            if (first_gap)
                std::memcpy(gap, first_gap, width * 4);
            else
                FillPixels(reinterpret_cast<std::uint32_t*>(gap), width, kBlack);
            first_gap = gap;
        }
    }
}

}  // namespace np
