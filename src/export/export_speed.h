#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/messages.h"

namespace np {

// How an export goes, as the command line's progress line and the export dialog say it:
// "frame 120/300  58.3 fps  ETA 0:03" (第 120/300 帧  58.3 帧/秒  剩余 0:03), the speed of
// the frames so far and the time the rest takes at it.
class TExportSpeed {
  public:
    using Clock = std::chrono::steady_clock;
    explicit TExportSpeed(Clock::time_point start = Clock::now()) : start_(start) {}

    std::string Text(std::int64_t done, std::int64_t total, Language language,
                     Clock::time_point now = Clock::now()) const;
    // The text a few times a second, and at the last frame; nothing in between.
    std::optional<std::string> Due(std::int64_t done, std::int64_t total, Language language,
                                   Clock::time_point now = Clock::now());

  private:
    Clock::time_point start_;
    std::optional<Clock::time_point> last_;
};

}  // namespace np
