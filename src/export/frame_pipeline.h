#pragma once

#include <QImage>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace np {

class TExportBitmap;
class TExportFrameSource;
struct TExportPlan;

// Draws, composes and packs the frames of an export on worker threads, ahead of one writer
// that takes them in order. Two to eight rounds of frames (a frame per worker each) wait
// packed, as many as fit in a fixed budget; workers that are ahead sleep until the writer has
// taken a round, and then wake one another, so that a fast writer spends one wake-up a round
// rather than one a frame or one a worker.
// Errors come out where the frame would have been.
class TFramePipeline {
  public:
    // Turns a composed frame (the frame over its band) into the bytes handed to the writer;
    // called on the workers, each with its own output.
    using TPack = std::function<void(const QImage& composed, std::span<std::uint8_t> packed)>;

    // The frames of every file of `plan`, in order, packed as the AVI file stores them.
    // `workers` 0 means one per processor.
    TFramePipeline(const TExportPlan& plan, TExportFrameSource& source, const QImage& icon_picture,
                   int workers = 0);
    // Frames `frames` (0-based indexes, in the order the writer takes them) of `frame_size`,
    // each composed over its band and packed by `pack` into `packed_size` bytes.
    TFramePipeline(std::vector<std::int32_t> frames, QSize frame_size, TExportFrameSource& source,
                   const QImage& icon_picture, TPack pack, std::size_t packed_size,
                   int workers = 0);
    // Stops the workers; frames not taken are dropped.
    ~TFramePipeline();
    TFramePipeline(const TFramePipeline&) = delete;
    TFramePipeline& operator=(const TFramePipeline&) = delete;

    // The next frame as the file stores it; valid until the next call. Raises the error its
    // drawing raised.
    std::span<const std::uint8_t> Next();
    int worker_count() const { return int(threads_.size()); }
    // Packed buffers made so far: no more than the frames drawn but not yet written.
    std::int64_t buffers_made() const { return buffers_made_.load(); }

    // Workers for `frames` frames where `processors` are usable: one each, no more than there
    // are frames, and no more than finish the frames in as many rounds (40 frames on 15
    // processors take three rounds either way, and 14 workers spare a frame's memory). A source
    // may give fewer workers sources of their own (MakeWorker).
    static int WorkerCount(int processors, std::int64_t frames);
    // Rounds of packed frames kept ready for `workers` workers.
    static int RoundsAhead(int workers, std::size_t packed_size);

  private:
    using TPacked = std::unique_ptr<std::uint8_t[]>;
    struct Slot {
        // A buffer from the pool while the slot holds a packed frame, else null.
        TPacked packed;
        std::atomic<std::int64_t> filled{-1};  // the place whose frame it holds, once packed
        std::exception_ptr error;              // of that frame; set before `filled`
    };
    void Work(TExportFrameSource& source, std::unique_ptr<TExportBitmap>& bitmap);
    // Blocks a worker until the slot of `place` is free; false when the pipeline stops.
    bool AwaitSlot(std::int64_t place);
    // Wakes one sleeping worker, which wakes the next, or all of them.
    void WakeWorkers(bool all);
    // A packed buffer the writer is done with, or a new one.
    TPacked TakeBuffer();
    void ReturnBuffer(TPacked buffer);

    std::vector<std::int32_t> frames_;  // frame index of each place in the sequence
    TPack pack_;
    std::size_t packed_size_;
    QSize frame_size_;
    const QImage icon_;           // a shallow copy: a caller's temporary may go before the workers
    TExportFrameSource& shared_;  // drawn under draw_lock_ by workers without a source of their own
    std::mutex draw_lock_;
    // One export bitmap per worker; a worker's source may draw straight into it, so the sources
    // go first.
    std::vector<std::unique_ptr<TExportBitmap>> bitmaps_;
    std::vector<std::unique_ptr<TExportFrameSource>> sources_;

    // The writer takes ready frames without a lock; the lock only guards going to sleep, which
    // happens when workers are a whole round of slots ahead or the writer is ahead of them.
    std::unique_ptr<Slot[]> slots_;
    std::int64_t slot_count_ = 0;
    // Buffers go to a slot only when its frame is drawn and back once written: where drawing
    // is slower than writing, far fewer buffers are ever made (and touched) than there are
    // slots. New ones are left unfilled: the worker packing into one first touches its pages.
    std::mutex pool_lock_;
    std::vector<TPacked> pool_;  // under pool_lock_
    std::atomic<std::int64_t> buffers_made_{0};
    std::atomic<std::int64_t> claimed_{0};   // next place a worker takes
    std::atomic<std::int64_t> released_{0};  // places the writer is done with
    std::int64_t next_ = 0;                  // next place the writer takes; the writer's own
    std::int64_t wake_batch_ = 1;            // released slots that wake the sleeping workers
    std::atomic<bool> stopping_{false};
    std::atomic<bool> writer_waiting_{false};
    std::mutex mutex_;
    std::condition_variable workers_wake_;
    std::condition_variable writer_wake_;
    int sleeping_workers_ = 0;  // under mutex_
    std::vector<std::jthread> threads_;
};

}  // namespace np
