#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "show/container.h"
#include "show/grid_file.h"

namespace np {

// A grid show whose cells stay in its file: frames are inflated when they are asked for, so a
// show of any size takes the memory of a few frames. One pass over the whole body (Scan)
// checks it as ParseGridFile does and notes a restart point every few MiB of cells; a frame is
// then inflated from the nearest point before it, or on from the frame read last. The frames
// read lately are kept, so that threads asking for them in about the same order inflate each
// only once.
class TGridStream {
  public:
    // Bytes of cells between two restart points: a frame far from the last one read costs up
    // to this much inflating.
    static constexpr std::uint64_t kRestartEvery = std::uint64_t(2) << 20;

    // Opens the file and reads the grid header, raising what ReadFileBytes and ParseGridFile
    // raise for them.
    TGridStream(const std::string& file_name, ReadOptions options,
                std::uint64_t restart_every = kRestartEvery);
    ~TGridStream();
    TGridStream(const TGridStream&) = delete;
    TGridStream& operator=(const TGridStream&) = delete;

    const GridHeader& header() const { return header_; }

    // Inflates the whole body once, `slice` bytes at a time, raising what ParseGridFile raises
    // for the same file. After each slice `go_on(frames passed)` says whether to go on; false
    // leaves the scan unfinished. True once the body was read to its end.
    bool Scan(std::size_t slice = std::size_t(1) << 20,
              const std::function<bool(std::int32_t scanned)>& go_on = {});
    // Frames whose cells the scan has passed (all of them once it has finished): the frames
    // that ReadFrame can read.
    std::int32_t ScannedFrames() const { return scanned_.load(std::memory_order_acquire); }
    // The check of the body, as ParseGridFile makes it; set once Scan has finished.
    const BodyCheck& check() const { return check_; }

    // Copies the cells of frame `frame` (below ScannedFrames) into `out`, which holds one
    // frame. Any thread may ask, Scan running or not.
    void ReadFrame(std::int32_t frame, std::span<TColor> out);

  private:
    struct Kept {
        std::int32_t frame = -1;
        std::vector<TColor> cells;
    };
    void MoveCursorTo(std::uint64_t offset);

    TFileReader file_;
    ReadOptions options_;
    std::uint64_t restart_every_;
    GridHeader header_;
    BodyCheck check_;
    std::atomic<std::int32_t> scanned_{0};

    std::mutex points_mutex_;
    std::vector<RestartPoint> points_;  // guarded by points_mutex_; appended by the scan

    std::mutex read_mutex_;
    std::unique_ptr<BodyInflater> cursor_;  // guarded by read_mutex_, as below
    std::vector<Kept> kept_;
    std::size_t next_kept_ = 0;
};

}  // namespace np
