#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "export/fseq_writer.h"

namespace np {

struct TLampRecordSettings {
    std::string path;
    std::uint32_t interval_ms = 25;       // 1 … 255, the FSEQ step
    std::optional<std::uint32_t> frames;  // none: until Finish (or the file is full)
    // Where the channels sit in the channel space: a sparse range when first > 0.
    std::uint32_t first_channel = 0;
    std::uint32_t channels = 0;
};

// Writes an FSEQ v2 sequence at a fixed step: frame k is what `take` gives at t0 + k × interval
// on the monotonic clock, so a long recording neither drifts nor loses frames when a write is
// slow (late ticks are caught up with the newest channels). The file is written beside its
// target and takes its name in Finish.
class TLampRecorder {
  public:
    // Fills the span (channels bytes) with the channels as they are now.
    using Take = std::function<void(std::span<std::uint8_t>)>;

    // Begins the file and the ticks. Raises what the FSEQ writer raises.
    TLampRecorder(const TLampRecordSettings& settings, Take take);
    ~TLampRecorder();  // abandons an unfinished file
    TLampRecorder(const TLampRecorder&) = delete;
    TLampRecorder& operator=(const TLampRecorder&) = delete;

    // Every frame asked for is written, or the file is full, or writing failed.
    bool Done() const;
    bool Full() const;
    std::uint32_t Frames() const;
    // Stops the ticks and completes the file with the frames so far. Raises a write failure.
    void Finish();

    // Frames an open-ended recording may hold: the blocks stay within what a player keeps.
    static std::uint32_t OpenEndedFrames(std::uint32_t channels);

  private:
    void Run();

    TLampRecordSettings settings_;
    Take take_;
    std::uint32_t capacity_ = 0;
    std::unique_ptr<TFseqWriter> writer_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    bool done_ = false;
    std::uint32_t frames_ = 0;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace np
