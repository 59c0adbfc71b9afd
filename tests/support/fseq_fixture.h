#pragma once

// FSEQ files written from the published layout with zlib and libzstd directly: a writer that
// shares nothing with ours, for reading sequences as other programs make them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace np::test {

struct RawFseq {
    std::uint8_t major = 2, minor = 0;
    char magic = 'P';              // 'P' for "PSEQ", 'F' for "FSEQ"
    std::uint8_t compression = 0;  // 0 none, 1 zstd, 2 zlib
    std::uint32_t channels = 0;    // stored a frame
    std::uint32_t frames = 0;
    std::uint8_t step_ms = 25;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;  // start, count
    std::vector<std::pair<std::string, std::string>> headers;     // code, text (NUL added)
    std::vector<std::uint32_t> block_starts;  // the first frame of each block (compressed)
    std::uint32_t unused_entries = 0;         // (0, 0) index entries after the used ones
};

// Frame f's stored channel k: varies along both so that a misplaced byte shows, and compresses.
std::uint8_t RawFseqValue(std::uint32_t frame, std::uint32_t channel);

// The file; frames hold RawFseqValue.
std::vector<std::uint8_t> WriteRawFseq(const RawFseq& layout);

// Frame f as the channel space holds it: the ranges' channels at their starts, the rest 0.
std::vector<std::uint8_t> RawFseqSpreadFrame(const RawFseq& layout, std::uint32_t frame);

// Blocks of `per_block` frames (the first may be shorter, as the field's writers do).
std::vector<std::uint32_t> EveryNFrames(std::uint32_t frames, std::uint32_t per_block,
                                        std::uint32_t first_block = 0);

}  // namespace np::test
