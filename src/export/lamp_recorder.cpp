/*
 * A thread has a callback fill one frame per tick directly in the FSEQ writer's memory, until the
 * capacity is reached, a step fails or it is told to quit. The constructor opens the writer, then
 * starts the thread; Finish and the destructor both stop it, but only Finish completes the file.
 * The mutex guards the flags and the frame count, not the writer, which belongs to the thread
 * until it is joined.
 */
#include "export/lamp_recorder.h"

#include <algorithm>
#include <chrono>

#include "core/errors.h"

namespace np {

std::uint32_t TLampRecorder::OpenEndedFrames(std::uint32_t channels) {
    // Blocks of up to 32 MiB raw in every index entry of a v2.1 file.
    constexpr std::uint64_t kBlockBytes = 32u << 20;
    // With 512 channels a block takes 32 MiB / 512 = 65536 frames. Zero channels count as one, and
    // a frame over 32 MiB still counts as one block.
    const std::uint64_t per_block =
        std::max<std::uint64_t>(1, kBlockBytes / std::max(channels, 1u));
    return std::uint32_t(std::min<std::uint64_t>(per_block * (kFseqMaxBlocks - 1), 0x7FFFFFFF));
}

TLampRecorder::TLampRecorder(const TLampRecordSettings& settings, Take take)
    : settings_(settings), take_(std::move(take)) {
    capacity_ = settings.frames ? *settings.frames : OpenEndedFrames(settings.channels);
    TFseqWriterSettings w;
    w.channels = settings.channels;
    w.frame_count = capacity_;
    w.step_ms = std::uint8_t(std::clamp<std::uint32_t>(settings.interval_ms, 1, 255));
    w.max_blocks = kFseqMaxBlocks;
    if (settings.first_channel > 0) w.ranges.push_back({settings.first_channel, settings.channels});
    writer_ = std::make_unique<TFseqWriter>(settings.path, w);
    // Started last, because Run uses the writer and the capacity at once.
    thread_ = std::thread([this] { Run(); });
}

TLampRecorder::~TLampRecorder() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TLampRecorder::Run() {
    using Clock = std::chrono::steady_clock;
    const auto step = std::chrono::milliseconds(settings_.interval_ms);
    const Clock::time_point t0 = Clock::now();
    std::unique_lock lock(mutex_);
    for (std::uint64_t k = 0; frames_ < capacity_; ++k) {
        // Every tick from the start, never "interval after the last": no drift.
        if (wake_.wait_until(lock, t0 + k * step, [this] { return quit_; })) break;
        // Taking and adding the frame run unlocked, so Done and Frames do not wait for a slow
        // write.
        lock.unlock();
        try {
            take_(writer_->FrameRoom());
            writer_->AddFilledFrame();
        } catch (...) {
            lock.lock();
            failure_ = std::current_exception();
            break;
        }
        lock.lock();
        ++frames_;
    }
    done_ = true;
}

bool TLampRecorder::Done() const {
    std::lock_guard lock(mutex_);
    return done_;
}

bool TLampRecorder::Full() const {
    std::lock_guard lock(mutex_);
    return !settings_.frames && frames_ >= capacity_;
}

std::uint32_t TLampRecorder::Frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

void TLampRecorder::Finish() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    // After the join failure_ can be read without the lock. Rethrowing before the writer's Finish
    // keeps a failed recording from replacing the target.
    if (failure_) std::rethrow_exception(failure_);
    writer_->Finish();
}

}  // namespace np
