/*
 * Computes show time from an anchor (start_seconds_ at start_), the time run since, and the part
 * of the correction made so far. Start and Steer set a new anchor, Hold freezes the seconds. The
 * public methods lock mutex_, which SecondsAt expects to be held already.
 */
#include "sync/sync_clock.h"

#include <algorithm>
#include <cmath>

namespace np {

void TSyncClock::Start(double show_seconds, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    running_ = true;
    held_ = false;
    start_ = now;
    start_seconds_ = show_seconds;
    correction_ = slew_ = 0;
}

void TSyncClock::Stop() {
    std::lock_guard lock(mutex_);
    running_ = held_ = false;
}

std::optional<double> TSyncClock::ShowSeconds(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (!running_) return std::nullopt;
    return SecondsAt(now);
}

double TSyncClock::SecondsAt(Clock::time_point now) const {
    if (held_) return start_seconds_;
    const double run = std::max(0.0, std::chrono::duration<double>(now - start_).count());
    // The slewed part grows with the run until the whole correction is made.
    const double made = std::min(std::abs(correction_), slew_ * run);
    return start_seconds_ + run + std::copysign(made, correction_);
}

double TSyncClock::Steer(double master_seconds, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    const double offset = running_ ? master_seconds - SecondsAt(now) : 0;
    const bool jump = !running_ || held_ || std::abs(offset) > kJumpSeconds;
    // Must come before start_ moves, since SecondsAt still measures from the old anchor.
    start_seconds_ = jump ? master_seconds : SecondsAt(now);
    start_ = now;
    running_ = true;
    held_ = false;
    correction_ = jump ? 0 : offset;
    // An offset of 0.02 s gives a slew of 0.04 and is gone in 0.5 s; one of 0.5 s is capped at
    // 0.08 and takes 6.25 s.
    slew_ = std::min(kMaxSlew, std::abs(offset) / kCloseSeconds);
    return offset;
}

void TSyncClock::Hold(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (!running_ || held_) return;
    start_seconds_ = SecondsAt(now);
    held_ = true;
}

bool TSyncClock::Held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

}  // namespace np
