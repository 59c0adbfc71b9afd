#pragma once

#include <cstdint>
#include <string>

namespace np {

// Told what a player plays as it plays it, on the player's thread (under its lock: be quick).
class TPlayWatcher {
  public:
    virtual ~TPlayWatcher() = default;
    // Frame `position` (1-based) of the show at `path` is shown while it plays, frames
    // `interval_ms` apart.
    virtual void Playing(const std::string& path, int interval_ms, std::int32_t position) = 0;
    // Playback ended (stopped, or the show is over).
    virtual void Stopped() = 0;
};

}  // namespace np
