#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "output/lamp_sender.h"

namespace np {

class TAudioPlayer;
class TMusicClock;
class TShowDocument;

inline constexpr int kMinFrameIntervalMs = 20;
inline constexpr int kMaxFrameIntervalMs = 1000;
inline constexpr int kMinStepMultiplier = 1;
inline constexpr int kMaxStepMultiplier = 8;

// What a player plays: frames 1 … FrameCount(), each handed to the sender as it is shown.
class TFrameFeed {
  public:
    virtual ~TFrameFeed() = default;
    virtual std::int32_t FrameCount() const = 0;
    // Hands frame `position` (1-based) to the sender, due at `due`.
    virtual void Post(TLampSender& sender, std::int32_t position,
                      TLampSender::Clock::time_point due) = 0;
};

// Plays a show to the lamps without a window: the position (1-based, frame p − 1), play, stop,
// loop, seek, the frame interval and the step multiplier with the window's rules (positions
// clamp into the range; a tick moves by the multiplier and always reaches the last frame; at
// the end playback stops or starts again at the first frame), and a steady schedule: tick k is
// due at t0 + k · interval on the monotonic clock, so the rate never drifts.
//
// With music, at 1X and the show's own step, the frame due is the one at the point of the music
// being heard instead (the audio offset moving the lamps against it); the music starts, moves,
// loops and stops with the show. At another multiplier or interval the music goes on muted and
// the timer rules; back at the show's own pace the music is moved to the show.
class TShowPlayer {
  public:
    using Clock = std::chrono::steady_clock;

    // `sender` gets every shown frame; it may have no outputs open.
    explicit TShowPlayer(TLampSender& sender);
    ~TShowPlayer();

    // The show to play (it must outlive its use here; nullptr for none). Stops, and puts the
    // position at the first frame without sending it.
    void SetShow(const TShowDocument* document);
    // The same for any feed of frames (it must outlive its use here; nullptr for none).
    void SetFeed(TFrameFeed* feed);
    std::int32_t FrameCount() const;
    // Frames `first` … `last` (1-based, both played), clamped to the show; the whole show by
    // default and after SetShow.
    void SetRange(std::int32_t first, std::int32_t last);
    std::int32_t RangeFirst() const { return first_; }
    std::int32_t RangeLast() const { return last_; }

    // Starts at the range's first frame and sends it now; the next tick is one interval later.
    void Play(bool loop = false, Clock::time_point now = Clock::now());
    // Ends playback; the lamps go black unless blackout is off.
    void Stop();
    void SetLoop(bool on) { loop_ = on; }
    // Clamped into 20 … 1000 ms; a running schedule starts again from now.
    void SetInterval(int ms, Clock::time_point now = Clock::now());
    // A sequence's own step, which may be shorter than a show's (1 … 1000 ms).
    void SetStepInterval(int ms, Clock::time_point now = Clock::now());
    void SetMultiplier(int step);  // clamped into 1 … 8
    // The show's own frame step (1 … 1000 ms: an FSEQ may step every 17 ms), which also becomes
    // the interval; the music follows the show only at this interval. 50 ms until set.
    void SetShowStep(int ms, Clock::time_point now = Clock::now());
    int ShowStepMs() const { return show_step_ms_; }

    // The music to follow (it must outlive its use here; nullptr for none) and the audio offset
    // (−1000 … +1000 ms; positive: the lamps come later than the sound).
    void SetMusic(TAudioPlayer* music, int offset_ms = 0);
    void SetAudioOffset(int offset_ms);
    int AudioOffsetMs() const;
    // Music is loaded and playback runs at 1X and the show's own step.
    bool MusicFollowed() const;
    // Music is loaded but silent: another multiplier or interval.
    bool MusicMuted() const;
    void SetBlackout(bool on) { blackout_ = on; }
    // Off: nothing is sent (a black frame goes out as it turns off).
    void SetOutputsEnabled(bool on);

    // Seeking sends the frame at once, playing or not; playback goes on from there.
    void Seek(std::int32_t position);
    void First() { Seek(first_); }
    void Last() { Seek(last_); }
    void Next() { Seek(std::min(position_ + 10, last_)); }
    void Prior() { Seek(std::max(position_ - 10, first_)); }

    // Runs every tick due by `now`. A tick run a whole interval or more after its time is late;
    // its frame is still passed (newest wins at the sender). With `hold_at_end`, a late run
    // stops at the last frame, so that whoever follows the show's end sees it there.
    void TickDue(Clock::time_point now = Clock::now(), bool hold_at_end = false);
    Clock::time_point NextDue() const { return next_due_; }
    // When the frame shown last was due: its tick on the schedule, or when it was shown off it.
    Clock::time_point ShownDue() const { return shown_due_; }
    // Playing by another clock (the music's) instead of the schedule: shows position `due` when
    // it is not the one shown; the frame is late after `next_due`, when the one after it is due.
    // Beyond the range the run ends, or with the loop starts again at its first frame (true:
    // the other clock starts again there too).
    bool FollowDue(std::int64_t due, Clock::time_point next_due);
    // Plays until the range ends (not looping) or `stop_requested` says yes, sleeping until
    // each tick; a stop request ends like Stop.
    void Run(const std::function<bool()>& stop_requested);

    bool Playing() const { return playing_; }
    bool Loop() const { return loop_; }
    std::int32_t Position() const { return position_; }
    int IntervalMs() const { return interval_ms_; }
    int Multiplier() const { return multiplier_; }
    bool OutputsEnabled() const { return outputs_enabled_; }
    std::uint64_t FramesShown() const { return frames_shown_; }
    std::uint64_t LateTicks() const { return late_ticks_; }

    // After each frame shown (position, 1-based).
    std::function<void(std::int32_t)> OnFrame;

  private:
    void Advance();
    void FollowMusic(Clock::time_point now);
    void StartMusic(Clock::time_point now);
    // After a change of multiplier or interval: the music or the timer takes over.
    void PaceChanged(bool music_was_followed, Clock::time_point now);
    void Show();
    void SendBlack();
    Clock::duration Interval() const { return std::chrono::milliseconds(interval_ms_); }

    TLampSender& sender_;
    std::unique_ptr<TFrameFeed> document_feed_;  // the feed of SetShow
    TFrameFeed* feed_ = nullptr;
    std::int32_t first_ = 0, last_ = 0, position_ = 0;
    bool playing_ = false, ending_ = false, loop_ = false;
    bool blackout_ = true, outputs_enabled_ = true;
    int interval_ms_ = 50;
    int show_step_ms_ = 50;
    int multiplier_ = 1;
    TAudioPlayer* music_ = nullptr;
    std::unique_ptr<TMusicClock> music_clock_;
    Clock::time_point next_due_{};
    Clock::time_point shown_due_{};
    std::uint64_t frames_shown_ = 0, late_ticks_ = 0;
};

}  // namespace np
