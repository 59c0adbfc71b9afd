#include "export/frame_pipeline.h"

#include <sched.h>

#include <algorithm>
#include <system_error>

#include "export/avi_writer.h"
#include "export/export_loop.h"
#include "export/export_plan.h"

namespace np {
namespace {

int UsableProcessors() {
    cpu_set_t usable;
    if (sched_getaffinity(0, sizeof usable, &usable) == 0) return std::max(1, CPU_COUNT(&usable));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

int TFramePipeline::WorkerCount(int processors, std::int64_t frames) {
    const std::int64_t most =
        std::max<std::int64_t>(1, std::min<std::int64_t>(std::max(1, processors), frames));
    if (frames <= most) return int(most);
    const std::int64_t rounds = (frames + most - 1) / most;
    return int((frames + rounds - 1) / rounds);
}

int TFramePipeline::RoundsAhead(int workers, std::size_t packed_size) {
    // The workers of a round wake one after the other, which on a busy machine takes longer
    // than a fast writer (an AVI file) needs for the frames of one round: with only two rounds
    // ready it waits for them about half the time. Large frames (a video's pictures) keep to
    // two rounds, within the budget.
    constexpr std::size_t kBudget = 64 << 20;
    constexpr std::size_t kMinRounds = 2, kMaxRounds = 8;
    const std::size_t round =
        std::max<std::size_t>(1, std::size_t(std::max(workers, 1)) * packed_size);
    return int(std::clamp(kBudget / round, kMinRounds, kMaxRounds));
}

namespace {

std::vector<std::int32_t> FramesOf(const TExportPlan& plan) {
    std::vector<std::int32_t> frames;
    for (const TExportFile& f : plan.files)
        for (std::int32_t i = 0; i < f.count; ++i) frames.push_back(f.first + i);
    return frames;
}

}  // namespace

TFramePipeline::TFramePipeline(const TExportPlan& plan, TExportFrameSource& source,
                               const QImage& icon_picture, int workers)
    : TFramePipeline(
          FramesOf(plan), plan.frame_size, source, icon_picture,
          [bits = plan.bits](const QImage& composed, std::span<std::uint8_t> packed) {
              TAviWriter::PackFrame(composed, bits, packed);
          },
          TAviWriter::PackedFrameSize(plan.bitmap_size, plan.bits), workers) {}

TFramePipeline::TFramePipeline(std::vector<std::int32_t> frames, QSize frame_size,
                               TExportFrameSource& source, const QImage& icon_picture, TPack pack,
                               std::size_t packed_size, int workers)
    : frames_(std::move(frames)),
      pack_(std::move(pack)),
      packed_size_(packed_size),
      frame_size_(frame_size),
      icon_(icon_picture),
      shared_(source) {
    if (workers <= 0) workers = WorkerCount(UsableProcessors(), std::int64_t(frames_.size()));
    workers = std::max(1, std::min<int>(workers, int(std::max<std::size_t>(frames_.size(), 1))));
    // Sources are made here, on the caller's thread: a scene's start is taken from the document.
    for (int w = 0; w < workers; ++w) {
        std::unique_ptr<TExportFrameSource> own = source.MakeWorker();
        if (!own) break;
        sources_.push_back(std::move(own));
    }
    // Workers with sources of their own never touch the shared one, which may be the window's.
    if (!sources_.empty()) workers = int(sources_.size());
    slot_count_ = std::int64_t(workers) * RoundsAhead(workers, packed_size);
    slots_ = std::make_unique<Slot[]>(std::size_t(slot_count_));
    pool_.reserve(std::size_t(slot_count_));  // every buffer is in a slot or here
    wake_batch_ = workers;
    bitmaps_.resize(std::size_t(workers));  // each made by its worker, all at once
    try {
        for (int w = 0; w < workers; ++w) {
            TExportFrameSource* mine =
                std::size_t(w) < sources_.size() ? sources_[std::size_t(w)].get() : &shared_;
            std::unique_ptr<TExportBitmap>* bitmap = &bitmaps_[std::size_t(w)];
            threads_.emplace_back([this, mine, bitmap] { Work(*mine, *bitmap); });
        }
    } catch (const std::system_error&) {
        if (threads_.empty()) throw;  // fewer workers than asked for still export
        // A round of slots is never more than the workers there are.
        wake_batch_ = std::int64_t(threads_.size());
    }
}

TFramePipeline::~TFramePipeline() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workers_wake_.notify_all();
    threads_.clear();  // joins
}

void TFramePipeline::WakeWorkers(bool all) {
    bool sleeping;
    {
        std::lock_guard lock(mutex_);
        sleeping = sleeping_workers_ > 0;
    }
    if (!sleeping) return;
    if (all)
        workers_wake_.notify_all();
    else
        workers_wake_.notify_one();
}

bool TFramePipeline::AwaitSlot(std::int64_t place) {
    auto free = [&] { return place < released_.load() + slot_count_; };
    if (free()) return !stopping_;
    std::unique_lock lock(mutex_);
    ++sleeping_workers_;
    workers_wake_.wait(lock, [&] { return stopping_ || free(); });
    --sleeping_workers_;
    const bool others = sleeping_workers_ > 0;
    lock.unlock();
    // Each woken worker wakes the next, so that a wake-up costs the writer one thread rather
    // than all of them. A worker woken too early sleeps on; the writer wakes everyone before
    // it waits itself.
    if (others) workers_wake_.notify_one();
    return !stopping_;
}

void TFramePipeline::Work(TExportFrameSource& source, std::unique_ptr<TExportBitmap>& bitmap) {
    const bool shared = &source == &shared_;
    for (;;) {
        const std::int64_t place = claimed_.fetch_add(1);
        if (place >= std::int64_t(frames_.size()) || !AwaitSlot(place)) return;
        Slot& slot = slots_[std::size_t(place % slot_count_)];
        std::exception_ptr error;
        try {
            if (!bitmap) bitmap = std::make_unique<TExportBitmap>(frame_size_, icon_);
            if (shared) {
                std::lock_guard draw(draw_lock_);
                bitmap->Compose(source, frames_[std::size_t(place)]);
            } else {
                bitmap->Compose(source, frames_[std::size_t(place)]);
            }
            slot.packed = TakeBuffer();
            pack_(bitmap->Bitmap(), {slot.packed.get(), packed_size_});
        } catch (...) {
            error = std::current_exception();
        }
        slot.error = error;
        slot.filled.store(place);
        if (writer_waiting_.load()) {
            // The writer checks `filled` under the lock before it sleeps.
            { std::lock_guard lock(mutex_); }
            writer_wake_.notify_one();
        }
    }
}

TFramePipeline::TPacked TFramePipeline::TakeBuffer() {
    {
        std::lock_guard lock(pool_lock_);
        if (!pool_.empty()) {
            TPacked buffer = std::move(pool_.back());
            pool_.pop_back();
            return buffer;
        }
    }
    TPacked buffer(new std::uint8_t[packed_size_]);
    buffers_made_.fetch_add(1);
    return buffer;
}

void TFramePipeline::ReturnBuffer(TPacked buffer) {
    if (!buffer) return;  // the frame failed before it was packed
    std::lock_guard lock(pool_lock_);
    pool_.push_back(std::move(buffer));
}

std::span<const std::uint8_t> TFramePipeline::Next() {
    if (next_ > released_.load()) {
        // The writer is done with the frame it took last: its slot is free again. Sleeping
        // workers wake once a round of slots is free.
        ReturnBuffer(std::move(slots_[std::size_t((next_ - 1) % slot_count_)].packed));
        const std::int64_t released = released_.fetch_add(1) + 1;
        if (released % wake_batch_ == 0) WakeWorkers(false);
    }
    if (next_ >= std::int64_t(frames_.size())) return {};
    Slot& slot = slots_[std::size_t(next_ % slot_count_)];
    if (slot.filled.load() != next_) {
        // Workers asleep for slots that are free now must not wait for a round the writer
        // cannot finish without them.
        WakeWorkers(true);
        std::unique_lock lock(mutex_);
        writer_waiting_ = true;
        writer_wake_.wait(lock, [&] { return slot.filled.load() == next_; });
        writer_waiting_ = false;
    }
    ++next_;
    if (slot.error) std::rethrow_exception(slot.error);
    return {slot.packed.get(), packed_size_};
}

}  // namespace np
