#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

#include "core/file_io.h"
#include "show/grid_file.h"

namespace np {

// When the player loads a grid show frame by frame in the background.
struct GridLoadSettings {
    // Bodies (UnpackedSize) of this many bytes or more; smaller ones load at once, as the
    // whole-buffer inflate is faster and they are on screen in a blink anyway.
    std::uint64_t background_from = std::uint64_t(48) << 20;
    // Bytes of cells inflated between two publications of the frame count.
    std::size_t slice_bytes = std::size_t(2) << 20;
    // Called on the worker after each slice with the frames complete so far; tests pace or
    // hold the load with it. It must not touch the load, and must return soon once `cancel`
    // is set.
    std::function<void(std::int32_t loaded, const std::atomic<bool>& cancel)> after_slice;
};

// A grid file being inflated frame after frame on a worker thread. The constructor parses the
// header and inflates frame 1 on the calling thread, raising what ParseGridFile raises for
// them; the worker then inflates the other frames in order and the rest of the body. Frames
// below LoadedFrames() hold their final cells and may be read (acquire on the count); the
// others are the worker's. The outcome, once Finished, is the same show or the same error as
// ParseGridFile over the same bytes.
class TGridLoad {
  public:
    TGridLoad(FileBytes file, ReadOptions options, GridLoadSettings settings);
    // Cancels the load and waits for the worker.
    ~TGridLoad();
    TGridLoad(const TGridLoad&) = delete;
    TGridLoad& operator=(const TGridLoad&) = delete;

    // The show being loaded: its dimensions at once, its store filled up to LoadedFrames().
    // The store may be moved out (its cells stay in place); keep it alive until Finished.
    GridShow& Show() { return reader_.show(); }
    std::int32_t FrameCount() const { return frame_count_; }
    std::int32_t LoadedFrames() const { return loaded_.load(std::memory_order_acquire); }

    // The worker is done: the body was read to its end, an error stopped it, or it was
    // cancelled. Afterwards Error() and Show().check are final.
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    // Blocks until Finished.
    void Wait();
    // The error that ended the load, or null once all of it was read (or cancelled).
    std::exception_ptr Error() const;
    bool Cancelled() const;

    // Stops the worker at its next slice and waits for it.
    void Cancel();

  private:
    void Run();
    void Publish();

    FileBytes file_;
    GridLoadSettings settings_;
    GridBodyReader reader_;
    std::int32_t frame_count_ = 0;
    std::uint64_t frame_bytes_ = 0;
    std::atomic<std::int32_t> loaded_{0};
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    mutable std::mutex mutex_;
    std::condition_variable finished_signal_;
    std::exception_ptr error_;  // guarded by mutex_
    bool cancelled_ = false;    // guarded by mutex_
    std::thread worker_;
};

// Whether a grid file read into memory is to be loaded in the background: a body of at least
// settings.background_from bytes, by its UnpackedSize.
bool LoadsInBackground(std::span<const std::uint8_t> file, const GridLoadSettings& settings);

}  // namespace np
