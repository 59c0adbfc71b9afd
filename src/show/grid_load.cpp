/*
 * Inflates a grid show's cells in slices on a worker thread, so early frames can be drawn before
 * the rest are ready. The constructor reads and publishes the first frame, then starts Run, which
 * publishes progress after each slice and finally stores the outcome under the mutex. Readers
 * follow the atomic frame count without locking.
 */
#include "show/grid_load.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/byte_reader.h"
#include "show/container.h"

namespace np {

namespace {

std::span<const std::uint8_t> GridBodyOf(std::span<const std::uint8_t> file) {
    if (!HasMagic(file, kGridMagic)) throw NotAGridFile();
    return file.subspan(kGridMagic.size());
}

}  // namespace

bool LoadsInBackground(std::span<const std::uint8_t> file, const GridLoadSettings& settings) {
    if (file.size() < kContainerHeaderSize || !HasMagic(file, kGridMagic)) return false;
    const std::int32_t unpacked = ByteReader(file.subspan(14, 4)).ReadI32("UnpackedSize");
    // The sign is tested before the cast: -1 would become a huge unsigned number and pass the
    // threshold.
    return unpacked >= 0 && std::uint64_t(unpacked) >= settings.background_from;
}

TGridLoad::TGridLoad(FileBytes file, ReadOptions options, GridLoadSettings settings)
    : file_(std::move(file)),
      settings_(std::move(settings)),
      reader_(GridBodyOf(file_), options),
      frame_count_(reader_.show().frames.frame_count()),
      frame_bytes_(std::uint64_t(reader_.show().frames.row_count()) *
                   std::uint64_t(reader_.show().frames.col_count()) * sizeof(TColor)) {
    // With a slice of 0 the loop in Run would never advance.
    settings_.slice_bytes = std::max<std::size_t>(settings_.slice_bytes, 1);
    if (frame_count_ == 0 || frame_bytes_ == 0) {
        // Nothing to show frame by frame: the rest is read here.
        reader_.Finish();
        loaded_.store(frame_count_, std::memory_order_release);
        finished_.store(true, std::memory_order_release);
        return;
    }
    reader_.ReadCells(std::size_t(frame_bytes_));
    Publish();
    try {
        worker_ = std::thread(&TGridLoad::Run, this);
    } catch (const std::system_error&) {
        Run();  // no thread to be had: the rest is read here
    }
}

TGridLoad::~TGridLoad() {
    Cancel();
}

void TGridLoad::Publish() {
    // Division drops a partly read frame: with 1000-byte frames, 2500 bytes read publish 2. The
    // release store makes those cells visible to whoever acquires the count.
    loaded_.store(std::int32_t(reader_.cell_bytes_read() / frame_bytes_),
                  std::memory_order_release);
}

void TGridLoad::Run() {
    std::exception_ptr error;
    bool cancelled = false;
    try {
        while (reader_.cell_bytes_read() < reader_.cell_bytes()) {
            if (cancel_.load(std::memory_order_relaxed)) {
                cancelled = true;
                break;
            }
            reader_.ReadCells(settings_.slice_bytes);
            Publish();
            if (settings_.after_slice) settings_.after_slice(LoadedFrames(), cancel_);
        }
        if (!cancelled) reader_.Finish();
    } catch (...) {
        error = std::current_exception();
    }
    {
        // Setting the flag under the mutex keeps Wait from missing the notification between
        // testing it and going to sleep.
        std::lock_guard lock(mutex_);
        error_ = error;
        cancelled_ = cancelled;
        finished_.store(true, std::memory_order_release);
    }
    finished_signal_.notify_all();
}

void TGridLoad::Wait() {
    std::unique_lock lock(mutex_);
    finished_signal_.wait(lock, [&] { return finished_.load(std::memory_order_relaxed); });
}

std::exception_ptr TGridLoad::Error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

bool TGridLoad::Cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void TGridLoad::Cancel() {
    cancel_.store(true, std::memory_order_relaxed);
    // After a join the thread is no longer joinable, so repeated calls and the destructor are
    // harmless. The worker itself must not call this, as a thread cannot join itself.
    if (worker_.joinable()) worker_.join();
}

}  // namespace np
