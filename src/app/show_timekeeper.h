#pragma once

#include <optional>

namespace np {

// What keeps a playing show's time instead of counting timer ticks: the music. The show branch
// tells it where playback starts and moves, and asks it which position is due at each tick.
class TShowTimekeeper {
  public:
    virtual ~TShowTimekeeper() = default;
    // Play starts a run at `position` (1-based) with frames `interval_ms` apart.
    virtual void Started(int position, int interval_ms) = 0;
    // The user moved the position (bar, First, Last, Next, Prior, a loop's return).
    virtual void Moved(int position) = 0;
    // The position due now; empty while the timer's steps rule.
    virtual std::optional<int> DuePosition() = 0;
};

}  // namespace np
