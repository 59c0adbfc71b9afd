#include "audio/frame_clock.h"

#include <algorithm>
#include <cmath>

#include "audio/audio_player.h"

namespace np {

std::optional<std::int64_t> TFrameClock::DueFrame(Clock::time_point now, double interval_ms) {
    const std::optional<double> at = ShowSeconds(now);
    if (!at || interval_ms <= 0) return std::nullopt;
    return FrameAt(*at, interval_ms);
}

std::int64_t TFrameClock::FrameAt(double seconds, double interval_ms) {
    // A point a hair before a frame's start (rounding) belongs to that frame.
    return std::int64_t(std::floor(seconds * 1000.0 / interval_ms + 1e-9)) + 1;
}

void TTimerClock::Start(double show_seconds, Clock::time_point now) {
    running_ = true;
    start_seconds_ = show_seconds;
    start_ = now;
}

std::optional<double> TTimerClock::ShowSeconds(Clock::time_point now) {
    if (!running_) return std::nullopt;
    return start_seconds_ + std::chrono::duration<double>(now - start_).count();
}

TMusicClock::TMusicClock(TAudioPlayer& player, int offset_ms) : player_(player) {
    offset_ms_ = std::clamp(offset_ms, kMinAudioOffsetMs, kMaxAudioOffsetMs);
}

void TMusicClock::SetOffsetMs(int offset_ms, Clock::time_point now) {
    offset_ms = std::clamp(offset_ms, kMinAudioOffsetMs, kMaxAudioOffsetMs);
    if (offset_ms == offset_ms_) return;
    const std::optional<double> at = ShowSeconds(now);
    offset_ms_ = offset_ms;
    if (at) Start(*at, now);
}

void TMusicClock::Start(double show_seconds, Clock::time_point now) {
    running_ = true;
    last_seconds_ = show_seconds;
    last_time_ = now;
    const double music = show_seconds + offset_ms_ / 1000.0;
    const double length = player_.MusicSeconds();
    on_timer_ = !player_.Loaded() || (length >= 0 && music >= length);
    if (on_timer_) {
        player_.Stop();
        timer_.Start(show_seconds, now);
        return;
    }
    // Lamps ahead of the sound at the music's start: the music starts at its beginning and
    // the show at the offset's distance into it.
    player_.Play(std::max(0.0, music));
    if (!player_.Playing()) {
        on_timer_ = true;
        timer_.Start(show_seconds, now);
    }
}

void TMusicClock::Stop() {
    running_ = on_timer_ = false;
    timer_.Stop();
    player_.Stop();
}

std::optional<double> TMusicClock::ShowSeconds(Clock::time_point now) {
    if (!running_) return std::nullopt;
    if (on_timer_) return timer_.ShowSeconds(now);
    if (const std::optional<double> heard = player_.HeardSeconds()) {
        // The heard point never runs backwards within a stream; a jump back would only be the
        // server's interpolation correcting itself.
        last_seconds_ = std::max(last_seconds_, *heard - offset_ms_ / 1000.0);
        last_time_ = now;
        return last_seconds_;
    }
    on_timer_ = true;
    timer_.Start(last_seconds_, last_time_);
    return timer_.ShowSeconds(now);
}

}  // namespace np
