#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "show/fseq_format.h"

namespace np {

// The longest text of a variable header ("sp", "mf") the writer takes; it holds no NUL.
inline constexpr std::size_t kFseqMaxTextHeader = 1000;

struct TFseqWriterSettings {
    std::uint32_t channels = 0;     // bytes of every frame; the sum of the ranges when there are
    std::uint32_t frame_count = 0;  // frames that will be added (fewer only when ended early)
    std::uint8_t step_ms = 50;      // 1 … 255
    TFseqCompression compression = TFseqCompression::Zstd;
    int level = 0;                   // 0: the codec's own default (zstd 3, zlib 6)
    std::vector<TFseqRange> ranges;  // none: the frames are channels 0 … channels − 1
    std::string producer;            // the "sp" variable header; empty: "neonplay <version>"
    std::string media;               // the "mf" variable header (the music's file); empty: none
    // More variable headers after those, as they are (a recode keeps a sequence's own).
    struct TVariableHeader {
        std::string code;  // two characters
        std::vector<std::uint8_t> data;
    };
    std::vector<TVariableHeader> variable_headers;
    std::uint64_t unique_id = 0;  // 0: microseconds since the epoch when the file is begun

    // Block sizing. A small first block lets a player start at once; the others all take the
    // frames that, at the first block's compression, make about twice `block_bytes`
    // compressed, and there are never more than `max_blocks`.
    std::uint32_t first_block_frames = 10;
    std::uint32_t block_bytes = 64 * 1024;
    std::uint32_t max_blocks = kFseqMaxBlocksMinor0;  // up to kFseqMaxBlocks (minor version 1)
};

// The codec's level when the settings leave it at 0.
int FseqDefaultLevel(TFseqCompression compression);

// The fewest frames of a block after the first: enough that the rest fits the remaining
// max_blocks − 1 blocks.
std::uint32_t FseqMinBlockFrames(const TFseqWriterSettings& settings);

// Writes an FSEQ v2 file frame by frame. The first block is compressed as soon as it is full
// and fixes the size of the others, which are compressed a few at once on worker threads and
// written in order; memory stays within a few blocks. The header and the block index are
// written by Finish; ended early, it moves the data down over the index entries not used.
// No block is ever stored larger than its frames, which some readers cut blocks to: a first
// block too small to compress takes more frames, and frames that do not compress are written
// uncompressed.
// The file is written beside the target and takes its name only when finished; abandoned, it
// leaves the target as it was. Failures
// raise FileError (with the system's reason) or Error.
class TFseqWriter {
  public:
    // Begins the file. Raises RangeError for settings the format cannot hold.
    TFseqWriter(const std::string& path, const TFseqWriterSettings& settings);
    ~TFseqWriter();  // abandons an unfinished file
    TFseqWriter(const TFseqWriter&) = delete;
    TFseqWriter& operator=(const TFseqWriter&) = delete;

    // `frame` holds exactly `channels` bytes. More frames than frame_count: RangeError.
    void AddFrame(std::span<const std::uint8_t> frame);
    // The same without a copy: the next frame's `channels` bytes to fill in place, added by
    // AddFilledFrame. Asking again before that gives the same frame's room anew.
    std::span<std::uint8_t> FrameRoom();
    void AddFilledFrame();  // RangeError without a FrameRoom before it
    // Ends the last block and writes the header and index. With fewer frames than announced
    // (an export ended early) the file says so and holds only the blocks written.
    void Finish();

    std::uint32_t frames_written() const;
    // What the file is written with: the settings', or none once the frames did not compress.
    TFseqCompression compression() const;
    std::uint32_t blocks_written() const;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace np
