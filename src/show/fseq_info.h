#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "show/fseq_format.h"

namespace np {

struct TFseqBlock {
    std::uint32_t index_entry = 0;  // 0-based place in the index, which may hold unused entries
    std::uint32_t first_frame = 0;
    std::uint32_t frame_count = 0;  // up to the next block's first frame, or the last frame
    std::uint32_t length = 0;       // compressed bytes
    std::uint64_t offset = 0;       // in the file
};

struct TFseqVariableHeader {
    std::string code;  // two characters
    std::vector<std::uint8_t> data;
    // The data up to its first NUL, as the text headers ("sp", "mf") hold it.
    std::string Text() const;
};

struct TFseqInfo {
    std::uint8_t major_version = 0;
    std::uint8_t minor_version = 0;
    std::uint16_t data_offset = 0;
    std::uint16_t variable_offset = 0;
    std::uint32_t channels = 0;  // per frame
    std::uint32_t frame_count = 0;
    std::uint8_t step_ms = 0;
    std::uint8_t flags = 0;
    TFseqCompression compression = TFseqCompression::None;
    std::uint64_t unique_id = 0;
    std::vector<TFseqBlock> blocks;
    std::vector<TFseqRange> ranges;
    std::vector<TFseqVariableHeader> variable_headers;
    std::uint64_t file_size = 0;

    // Channels of the controllers' channel space the frames cover: the channel count, or for
    // sparse files the end of the furthest range.
    std::uint32_t ChannelSpace() const;
    // The first variable header of that code, nullptr when none.
    const TFseqVariableHeader* VariableHeader(std::string_view code) const;
    // Which block holds `frame` (< frame_count) of a compressed file.
    std::size_t BlockOf(std::uint32_t frame) const;
};

// Bytes of the file's start that always hold its whole layout (the data offset is 16 bits).
inline constexpr std::size_t kFseqMaxHeadSize = 0x10000;

// The layout of an FSEQ file (v1, v2.0-2.2) from its first bytes, `head` (at least up to the
// channel data; the whole file will do), and its size: header, block index (unused entries of
// length 0 left out), sparse ranges and variable headers, every block checked to lie in the
// file. Raises WrongFormatError for another magic and TruncatedDataError or CorruptDataError
// naming the field and its offset for anything inconsistent. Nothing is decoded.
TFseqInfo ReadFseqLayout(std::span<const std::uint8_t> head, std::uint64_t file_size);

// Inflates blocks of one file; keeps its decoder state between blocks.
class TFseqBlockDecoder {
  public:
    TFseqBlockDecoder();
    ~TFseqBlockDecoder();
    TFseqBlockDecoder(const TFseqBlockDecoder&) = delete;
    TFseqBlockDecoder& operator=(const TFseqBlockDecoder&) = delete;

    // The most bytes block `block` of `info` can hold, judged from its stored bytes alone;
    // raises when that is fewer than its frames need.
    static void CheckCanHoldFrames(const TFseqInfo& info, std::size_t block,
                                   std::span<const std::uint8_t> stored);
    // Inflates the stored bytes of block `block` into `out`, which is exactly its frames;
    // raises CorruptDataError naming the block when they decode to more, less or not at all.
    void Decode(const TFseqInfo& info, std::size_t block, std::span<const std::uint8_t> stored,
                std::span<std::uint8_t> out);

  private:
    struct State;
    State* state_;
};

// The decoded channel data in order, frame after frame, in pieces of any size.
using TFseqDataSink = std::function<void(std::span<const std::uint8_t>)>;

struct TFseqReadOptions {
    // Decode every block and check it holds exactly its frames; otherwise only the layout.
    bool decode = true;
    TFseqDataSink data;
    // Refuse files whose frames would decode to more bytes than this (a fuzzer's bound).
    std::uint64_t max_decoded_bytes = std::numeric_limits<std::uint64_t>::max();
};

// Reads and checks a whole FSEQ file in memory: its layout (ReadFseqLayout) and that every
// block decodes to whole frames, the frames adding up to the frame count.
TFseqInfo ReadFseqInfo(std::span<const std::uint8_t> file, const TFseqReadOptions& options = {});

}  // namespace np
