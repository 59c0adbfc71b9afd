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
    return int(std::max<std::int64_t>(1, std::min<std::int64_t>(std::max(1, processors), frames)));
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
          [bits = plan.bits](const QImage& composed, std::vector<std::uint8_t>& packed) {
              TAviWriter::PackFrame(composed, bits, packed);
          },
          TAviWriter::PackedFrameSize(plan.bitmap_size, plan.bits), workers) {}

TFramePipeline::TFramePipeline(std::vector<std::int32_t> frames, QSize frame_size,
                               TExportFrameSource& source, const QImage& icon_picture, TPack pack,
                               std::size_t packed_size, int workers)
    : frames_(std::move(frames)),
      pack_(std::move(pack)),
      frame_size_(frame_size),
      icon_(icon_picture),
      shared_(source) {
    if (workers <= 0) workers = WorkerCount(UsableProcessors(), std::int64_t(frames_.size()));
    workers = std::max(1, std::min<int>(workers, int(std::max<std::size_t>(frames_.size(), 1))));
    // Sources are made here, on the caller's thread: a copy of a scene reads the document.
    for (int w = 0; w < workers; ++w) {
        std::unique_ptr<TExportFrameSource> own = source.MakeWorker();
        if (!own) break;
        sources_.push_back(std::move(own));
    }
    // Workers with sources of their own never touch the shared one, which may be the window's.
    if (!sources_.empty()) workers = int(sources_.size());
    slots_.resize(std::size_t(workers) * 2);
    for (Slot& s : slots_) s.packed.resize(packed_size);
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
    }
}

TFramePipeline::~TFramePipeline() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    slot_free_.notify_all();
    threads_.clear();  // joins
}

void TFramePipeline::Work(TExportFrameSource& source, std::unique_ptr<TExportBitmap>& bitmap) {
    const bool shared = &source == &shared_;
    for (;;) {
        std::int64_t place;
        {
            std::unique_lock lock(mutex_);
            slot_free_.wait(lock, [&] {
                return stopping_ || claimed_ >= std::int64_t(frames_.size()) ||
                       claimed_ < released_ + std::int64_t(slots_.size());
            });
            if (stopping_ || claimed_ >= std::int64_t(frames_.size())) return;
            place = claimed_++;
        }
        Slot& slot = slots_[std::size_t(place % std::int64_t(slots_.size()))];
        std::exception_ptr error;
        try {
            if (!bitmap) bitmap = std::make_unique<TExportBitmap>(frame_size_, icon_);
            if (shared) {
                std::lock_guard draw(draw_lock_);
                bitmap->Compose(source, frames_[std::size_t(place)]);
            } else {
                bitmap->Compose(source, frames_[std::size_t(place)]);
            }
            pack_(bitmap->Bitmap(), slot.packed);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            slot.error = error;
            slot.sequence = place;
            slot.ready = true;
        }
        slot_ready_.notify_all();
    }
}

std::span<const std::uint8_t> TFramePipeline::Next() {
    std::unique_lock lock(mutex_);
    if (next_ > released_) {
        // The writer is done with the frame it took last: its slot is free again.
        Slot& done = slots_[std::size_t(released_ % std::int64_t(slots_.size()))];
        done.ready = false;
        ++released_;
        slot_free_.notify_all();
    }
    if (next_ >= std::int64_t(frames_.size())) return {};
    Slot& slot = slots_[std::size_t(next_ % std::int64_t(slots_.size()))];
    slot_ready_.wait(lock, [&] { return slot.ready && slot.sequence == next_; });
    ++next_;
    if (slot.error) std::rethrow_exception(slot.error);
    return slot.packed;
}

}  // namespace np
