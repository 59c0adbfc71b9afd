#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/errors.h"
#include "show/color_frames.h"
#include "show/container.h"
#include "show/show_document.h"

namespace np {

inline constexpr std::size_t kGridHeaderSize = 14;

// The fixed header of a grid body, checked: the frame bitmap can be shown, the cells fit the
// body and the cell budget (kMaxShowCellBytes).
struct GridHeader {
    std::int32_t frames = 0, rows = 0, cols = 0, cell_width = 0, cell_height = 0;
    std::uint64_t cell_bytes = 0;
    std::uint64_t frame_bytes() const { return std::uint64_t(rows) * std::uint64_t(cols) * 4; }
};

// The header at the start of `body`, checked against what the body holds after it.
GridHeader ReadGridHeader(BodyInflater& body);

// A grid show as stored: the colour frames and the cell size.
struct GridShow {
    ColorFrameStore frames;
    std::int32_t cell_width = 0;
    std::int32_t cell_height = 0;
    BodyCheck check;
};

// What a file that is not a grid show raises.
WrongFormatError NotAGridFile();
// Refuses a file that cannot be a grid show from its first kContainerHeaderSize bytes.
void CheckGridFileHead(std::span<const std::uint8_t> head, std::uint64_t file_size);

// Parses a whole grid file. Wrong magic: WrongFormatError("文件格式错误", "警告"). A body shorter
// than its header or its cells is refused; bytes after the last cell are ignored.
GridShow ParseGridFile(std::span<const std::uint8_t> file, ReadOptions options = {});

// The streaming read of a grid body: the header at construction, then the cells in as many
// pieces as the caller likes, then the rest of the body. The pieces are inflated straight into
// the store, which may be moved out of show() meanwhile: its cells stay where they are. Raises
// what ParseGridFile raises for the same body.
class GridBodyReader {
  public:
    GridBodyReader(std::span<const std::uint8_t> from_offset10, ReadOptions options);

    GridShow& show() { return show_; }
    std::uint64_t cell_bytes() const { return cells_.size(); }
    std::uint64_t cell_bytes_read() const { return cells_read_; }
    // The next `bytes` bytes of the cells (at most what is left of them).
    void ReadCells(std::size_t bytes);
    // The rest of the cells and of the body; sets show().check.
    void Finish();

  private:
    bool verify_crc_;
    BodyInflater body_;
    GridShow show_;
    std::span<std::uint8_t> cells_;
    std::uint64_t cells_read_ = 0;
};

// A grid body read front to back for one frame at most, in the memory of one frame: the header
// at construction, then the frame asked for (the frames before it inflated through a small
// buffer), then the rest of the body for its check. What a picture or a description of a show
// needs; raises what ParseGridFile raises for the part read.
class GridFrameReader {
  public:
    GridFrameReader(std::span<const std::uint8_t> from_offset10, ReadOptions options);
    // The same over an open file whose head was checked, read a piece at a time.
    GridFrameReader(const TFileReader& file, ReadOptions options);

    const GridHeader& header() const { return header_; }
    // Frame `frame` (0-based, within the show and after any frame read before) as a store of
    // that one frame.
    ColorFrameStore ReadFrame(std::int32_t frame);
    // The rest of the body inflated and dropped; the check as ParseGridFile makes it.
    BodyCheck Finish();
    // The check of what was read: the stored CRC only.
    BodyCheck StoredCheck() const;

  private:
    bool verify_crc_;
    BodyInflater body_;
    GridHeader header_;
    std::int32_t next_frame_ = 0;
};

// The grid file for a show (dimensions must fit their 16-bit fields).
std::vector<std::uint8_t> WriteGridFile(const GridShow& show);

// Lays the cells of one frame into a bitmap of the grid frame size: each cell a rectangle of
// its colour, one black pixel between cells, no border.
void RenderGridCells(const ColorFrameStore& frames, std::int32_t frame, std::int32_t cell_width,
                     std::int32_t cell_height, QImage& bitmap);

}  // namespace np
