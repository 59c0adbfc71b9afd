#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace np {

class TAudioPlayer;

inline constexpr int kMinAudioOffsetMs = -1000;
inline constexpr int kMaxAudioOffsetMs = 1000;

// A playing show's time: seconds since its frame 1 began. The window, `play` and `serve` ask
// one of these which frame is due; its sources are the monotonic timer and the music being
// heard.
class TFrameClock {
  public:
    using Clock = std::chrono::steady_clock;
    virtual ~TFrameClock() = default;
    // The show starts, or jumps, to this point at `now`.
    virtual void Start(double show_seconds, Clock::time_point now) = 0;
    virtual void Stop() = 0;
    // The show's point at `now`; empty when stopped.
    virtual std::optional<double> ShowSeconds(Clock::time_point now) = 0;

    // The frame (1-based) whose time holds the show's point at `now`, for frames
    // `interval_ms` apart; not limited to the show's frames. Empty when stopped.
    std::optional<std::int64_t> DueFrame(Clock::time_point now, double interval_ms);
    // The frame (1-based) whose time holds `seconds`.
    static std::int64_t FrameAt(double seconds, double interval_ms);
    // Where frame `frame` (1-based) begins.
    static double FrameSeconds(std::int64_t frame, double interval_ms) {
        return double(frame - 1) * interval_ms / 1000.0;
    }
};

// The monotonic timer: the show moves with the steady clock from its start.
class TTimerClock : public TFrameClock {
  public:
    void Start(double show_seconds, Clock::time_point now) override;
    void Stop() override { running_ = false; }
    std::optional<double> ShowSeconds(Clock::time_point now) override;

  private:
    bool running_ = false;
    double start_seconds_ = 0;
    Clock::time_point start_{};
};

// The music being heard: the show is where the player's heard position is, moved by the audio
// offset (positive: the lamps come later than the sound, for a sound system that lags). Start
// plays the music from the matching point. Until the sound server has played anything the show
// holds its starting point; once the music is over (or its server fails, or the show starts
// beyond the music's end) the show goes on on the timer from the last point heard.
class TMusicClock : public TFrameClock {
  public:
    explicit TMusicClock(TAudioPlayer& player, int offset_ms = 0);
    // Clamped into −1000 … +1000 ms; a running clock moves the music to match.
    void SetOffsetMs(int offset_ms, Clock::time_point now = Clock::now());
    int OffsetMs() const { return offset_ms_; }

    void Start(double show_seconds, Clock::time_point now) override;
    void Stop() override;
    std::optional<double> ShowSeconds(Clock::time_point now) override;
    // The show follows the music now (not the timer after its end).
    bool FollowingMusic() const { return running_ && !on_timer_; }

  private:
    TAudioPlayer& player_;
    int offset_ms_ = 0;
    bool running_ = false, on_timer_ = false;
    TTimerClock timer_;
    // The last point heard (show seconds) and when; the timer goes on from there.
    double last_seconds_ = 0;
    Clock::time_point last_time_{};
};

}  // namespace np
