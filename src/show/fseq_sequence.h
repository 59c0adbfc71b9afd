#pragma once

// An FSEQ sequence (v1, v2.0-2.2; none / zstd / zlib; sparse ranges) opened from a file and read
// frame by frame. Blocks are decoded on demand, a few ahead on a reader thread while playing
// forward; memory stays within a few blocks and a frame whatever the file's size.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "show/fseq_info.h"

namespace np {

struct TFseqSequenceOptions {
    // Blocks decoded ahead of the one being read, while reading forward.
    std::uint32_t read_ahead = 2;
    // A block whose frames would take more bytes is refused rather than held.
    std::uint64_t max_block_bytes = std::uint64_t(1) << 30;
};

class TFseqSequence {
  public:
    // Raises FileError when the file cannot be read, WrongFormatError for another magic,
    // TruncatedDataError / CorruptDataError naming where for anything inconsistent.
    static std::unique_ptr<TFseqSequence> Open(const std::string& path,
                                               const TFseqSequenceOptions& options = {});
    ~TFseqSequence();
    TFseqSequence(const TFseqSequence&) = delete;
    TFseqSequence& operator=(const TFseqSequence&) = delete;

    const TFseqInfo& Info() const;  // header, blocks, ranges, variable headers
    std::uint32_t FrameCount() const;
    std::uint32_t StepMs() const;  // frame interval
    // Channels of the controllers' channel space the frames cover: the header's channel count,
    // or for sparse files the end of the furthest range.
    std::uint32_t ChannelSpace() const;
    std::string MediaName() const;  // the "mf" variable header, "" when none

    // Frame `frame` (0-based) spread into the channel space (channels in no range are 0);
    // out.size() must be ChannelSpace(). Raises like Open for a damaged block. One caller at
    // a time.
    void ReadFrame(std::uint32_t frame, std::span<std::uint8_t> out);
    // Frame `frame` as stored, the ranges' channels one after the other: Info().channels bytes.
    void ReadStoredFrame(std::uint32_t frame, std::span<std::uint8_t> out);

    // Decodes every block once, in order, raising for the first that is damaged; `block_done`
    // (when given) hears each block's number of frames. What `info` checks.
    void CheckAllBlocks(const std::function<void(std::uint32_t frames)>& block_done = {});

  private:
    struct Impl;
    explicit TFseqSequence(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace np
