#pragma once

#include <mutex>

#include "audio/frame_clock.h"

namespace np {

// A remote's show time, kept on the master's: it runs with the steady clock and is steered by
// each point the master reports. A small offset is closed by running up to kMaxSlew faster or
// slower until it is gone, so every frame is still shown; only an offset beyond kJumpSeconds
// moves the show at once. Hold freezes it on the point reached. Safe to use from two threads.
class TSyncClock : public TFrameClock {
  public:
    static constexpr double kMaxSlew = 0.08;
    static constexpr double kJumpSeconds = 1.0;
    // An offset is meant to be gone this long after it is seen, within the slew.
    static constexpr double kCloseSeconds = 0.5;

    void Start(double show_seconds, Clock::time_point now) override;
    void Stop() override;
    std::optional<double> ShowSeconds(Clock::time_point now) override;

    // The master is at `master_seconds` at `now`: returns the offset (master − ours, seconds)
    // found before steering. A stopped or held clock starts from there.
    double Steer(double master_seconds, Clock::time_point now);
    // Stays on the point reached until steered or started again.
    void Hold(Clock::time_point now);
    bool Held() const;

  private:
    double SecondsAt(Clock::time_point now) const;

    mutable std::mutex mutex_;
    bool running_ = false, held_ = false;
    Clock::time_point start_{};
    double start_seconds_ = 0;
    // Still to gain (positive) or lose since start_, at kMaxSlew at most.
    double correction_ = 0, slew_ = 0;
};

}  // namespace np
