/*
 * Parks a loader thread inside its progress callback, so that a test can act while a load is part
 * way. The hook notes the progress and blocks, WaitUntilHeld returns once hold_at_ is reached, and
 * Release lets the worker go on. The hook captures this, so the gate must outlive it.
 */
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace np::test {

// Holds the worker of a background grid load (GridLoadSettings::after_slice) once `hold_at`
// frames are loaded, until released or the load is cancelled.
class LoadGate {
  public:
    explicit LoadGate(std::int32_t hold_at) : hold_at_(hold_at) {}
    std::function<void(std::int32_t, const std::atomic<bool>&)> Hook() {
        return [this](std::int32_t loaded, const std::atomic<bool>& cancel) {
            std::unique_lock lock(mutex_);
            reached_ = std::max(reached_, loaded);
            changed_.notify_all();
            // The wait is timed because a change of cancel does not signal changed_; the loop
            // looks again every millisecond.
            while (!released_ && loaded >= hold_at_ && !cancel)
                changed_.wait_for(lock, std::chrono::milliseconds(1));
        };
    }
    void WaitUntilHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return reached_ >= hold_at_; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::int32_t hold_at_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int32_t reached_ = 0;
    bool released_ = false;
};

}  // namespace np::test
