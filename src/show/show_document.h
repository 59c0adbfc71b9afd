#pragma once

#include <QImage>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "show/color_frames.h"

namespace np {

// Frame bitmaps above this many pixels (1 GiB of pixels) are refused as damaged data: a
// header can claim any cell size, and no show needs more.
inline constexpr std::int64_t kMaxFrameBitmapPixels = std::int64_t(1) << 28;
// Raises CorruptDataError for a frame size that cannot be shown.
void CheckFrameBitmapSize(std::int32_t width, std::int32_t height);

// Outcome of the last successful read that the window and the CLI report.
struct BodyCheck {
    std::uint32_t stored_crc = 0;
    std::optional<std::uint32_t> computed_crc;  // set when the read was asked to verify
    std::optional<bool> crc_matches() const {
        if (!computed_crc) return std::nullopt;
        return *computed_crc == stored_crc;
    }
};

struct ReadOptions {
    bool verify_crc = false;  // costs a CRC pass over the body; nothing depends on the outcome
};

// The open show, free of any window: colour frames and dimensions, the frame bitmap and the
// show operations. Every read is transactional: it parses into fresh objects and swaps them
// in only when the whole file has been read, so a failure leaves the loaded show as it was.
class TShowDocument {
  public:
    TShowDocument();
    ~TShowDocument();
    TShowDocument(const TShowDocument&) = delete;
    TShowDocument& operator=(const TShowDocument&) = delete;

    // Grid files. A wrong magic raises WrongFormatError("文件格式错误", "警告").
    void ReadGridFile(const std::string& file_name, ReadOptions options = {});
    void ReadGridBytes(std::span<const std::uint8_t> file, ReadOptions options = {});

    // Size of the grid frame bitmap: (CellWidth + 1) × ColCount − 1 by
    // (CellHeight + 1) × RowCount − 1; a grid with no rows or columns is 0 × 0.
    QSize GridFrameSize() const;
    // Sizes FrameBitmap for the grid (done when grid playback starts).
    void PrepareGridFrame();
    // Draws frame `frame` (0-based) of the grid; a frame outside the show changes nothing.
    void RenderGridFrame(std::int32_t frame);

    // Empties the store and the dimensions, as when the window is destroyed.
    void Clear();

    ColorFrameStore ColorFrames;
    std::int32_t FrameCount = 0;
    std::int32_t RowCount = 0;
    std::int32_t ColCount = 0;
    std::int32_t CellWidth = 0;
    std::int32_t CellHeight = 0;
    bool SceneMode = false;
    QImage FrameBitmap;
    BodyCheck LastBodyCheck;
};

}  // namespace np
