#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "export/fseq_format.h"

namespace np {

struct TFseqBlock {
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

// Reads and checks an FSEQ v2 file: header, block index, sparse ranges, variable headers and
// that every block decodes to whole frames, the frames adding up to the frame count. Anything
// wrong raises TruncatedDataError or CorruptDataError naming the field and its offset.
TFseqInfo ReadFseqInfo(std::span<const std::uint8_t> file, const TFseqReadOptions& options = {});

}  // namespace np
