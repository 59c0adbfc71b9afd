#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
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
    // leaves the scan where it is, and the next call goes on from there (on any thread, one
    // at a time). True once the body was read to its end.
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

    // For a reader going about front to back (an export): from now on ReadFrame takes any
    // frame, and one the scan has not passed is scanned to, the frames on the way kept, so the
    // body is inflated once. The scan's errors for the cells up to that frame are then raised
    // by ReadFrame. No Scan on another thread after this.
    void ScanAsRead() { scan_as_read_ = true; }
    // Scans what ReadFrame has not passed yet, as Scan; nothing once the scan has finished.
    void FinishScan();
    bool ScanFinished() const { return scan_finished_; }
    // True once a scan made by ReadFrame or FinishScan has failed.
    bool ScanFailed() const;

  private:
    struct Kept {
        std::int32_t frame = -1;
        std::vector<TColor> cells;
    };
    void MoveCursorTo(std::uint64_t offset);
    void StartScan();
    // Inflates the next bytes of cells for the scan into `into`, noting where it got.
    void ScanCells(std::span<std::uint8_t> into);
    void FinishScanBody();
    // Scans on to the end of frame `frame`, keeping the whole frames it passes.
    void ScanThrough(std::int32_t frame);
    void ScanFramesThrough(std::int32_t frame);
    Kept& NextKept();
    // With read_mutex_ held: the frame from the kept ones or through the cursor.
    void CopyFrame(std::int32_t frame, std::span<TColor> out);

    TFileReader file_;
    ReadOptions options_;
    std::uint64_t restart_every_;
    GridHeader header_;
    BodyCheck check_;
    std::atomic<std::int32_t> scanned_{0};
    // The scan's own inflater, the points it notes before they are published, and the bytes of
    // cells it has passed.
    std::unique_ptr<BodyInflater> scan_body_;
    std::vector<RestartPoint> scan_points_;
    std::uint64_t scan_done_ = 0;
    bool scan_finished_ = false;
    bool scan_as_read_ = false;
    std::exception_ptr scan_error_;  // what stopped a scan made by ReadFrame

    std::mutex points_mutex_;
    std::vector<RestartPoint> points_;  // guarded by points_mutex_; appended by the scan

    mutable std::mutex read_mutex_;
    std::unique_ptr<BodyInflater> cursor_;  // guarded by read_mutex_, as below
    std::vector<Kept> kept_;
    std::size_t next_kept_ = 0;
};

// A grid stream's scan on a worker thread, as the player reads a large show: frames below
// ScannedFrames are drawn while it runs. Once Finished, Error tells what ended it.
class TGridScan {
  public:
    // `after_slice` as in GridLoadSettings: called after each slice with the frames scanned.
    TGridScan(TGridStream& stream, std::size_t slice,
              std::function<void(std::int32_t, const std::atomic<bool>&)> after_slice = {});
    // Cancels the scan and waits for the worker.
    ~TGridScan();
    TGridScan(const TGridScan&) = delete;
    TGridScan& operator=(const TGridScan&) = delete;

    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    void Wait();
    // The error that ended the scan, or null once it read the whole body (or was cancelled).
    std::exception_ptr Error() const;
    void Cancel();

  private:
    void Run();

    TGridStream& stream_;
    std::size_t slice_;
    std::function<void(std::int32_t, const std::atomic<bool>&)> after_slice_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    mutable std::mutex mutex_;
    std::condition_variable finished_signal_;
    std::exception_ptr error_;  // guarded by mutex_
    std::thread worker_;
};

}  // namespace np
