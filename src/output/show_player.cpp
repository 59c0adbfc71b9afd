/*
 * Decides which frame of a feed is shown and when, and hands it to the lamp sender. Callers drive
 * it through TickDue, Run or FollowDue. TickDue steps by a timer through Advance, or through
 * FollowMusic when loaded music runs at the show's own pace. Both paths meet in Show, which posts
 * position_ with next_due_ as its due time, so next_due_ has to be set before Show is called.
 * ending_ marks that the last frame is up and that the next tick stops playback.
 */
#include "output/show_player.h"

#include <algorithm>
#include <thread>

#include "audio/audio_player.h"
#include "audio/frame_clock.h"
#include "show/show_document.h"

namespace np {

namespace {

// Following music, the player looks at the heard point at least this often: it corrects the
// wake-ups the steady clock predicts, and it sees the music start.
constexpr auto kMusicLook = std::chrono::milliseconds(10);

// The cells of a loaded grid or scene show.
class TDocumentFeed final : public TFrameFeed {
  public:
    explicit TDocumentFeed(const TShowDocument& document) : document_(document) {}
    std::int32_t FrameCount() const override { return document_.FrameCount; }
    void Post(TLampSender& sender, std::int32_t position,
              TLampSender::Clock::time_point due) override {
        // Frames lie one after another in a single run of cells. With 20 rows and 50 columns,
        // position 3 takes cells 2000 up to 3000. A position whose cells are not all stored posts
        // nothing.
        const std::size_t cells = std::size_t(document_.RowCount) * document_.ColCount;
        const std::span<const TColor> all = document_.ColorFrames.cells();
        const std::size_t at = std::size_t(position - 1) * cells;
        if (at + cells <= all.size()) sender.Post(all.subspan(at, cells), due);
    }

  private:
    const TShowDocument& document_;
};

}  // namespace

TShowPlayer::TShowPlayer(TLampSender& sender) : sender_(sender) {}

// Defined here and not in the header, where TMusicClock is only declared: the unique_ptr needs the
// full type to delete it.
TShowPlayer::~TShowPlayer() {
    if (music_clock_) music_clock_->Stop();
}

void TShowPlayer::SetShow(const TShowDocument* document) {
    // The old document feed is destroyed while feed_ may still point to it. That holds only
    // because SetFeed overwrites feed_ before it asks for a frame count.
    document_feed_ = document ? std::make_unique<TDocumentFeed>(*document) : nullptr;
    SetFeed(document_feed_.get());
}

void TShowPlayer::SetFeed(TFrameFeed* feed) {
    playing_ = ending_ = false;
    feed_ = feed;
    // Without frames the range and the position are all 0, and Play, Seek and SetRange then return
    // without effect.
    first_ = FrameCount() > 0 ? 1 : 0;
    last_ = FrameCount();
    position_ = first_;
}

std::int32_t TShowPlayer::FrameCount() const {
    return feed_ ? feed_->FrameCount() : 0;
}

void TShowPlayer::SetRange(std::int32_t first, std::int32_t last) {
    const std::int32_t count = FrameCount();
    if (count == 0) return;
    first_ = std::clamp(first, 1, count);
    // last is clamped against the new first_, so the range never turns round: in a show of 100
    // frames, 30 … 10 becomes 30 … 30.
    last_ = std::clamp(last, first_, count);
    position_ = std::clamp(position_, first_, last_);
}

void TShowPlayer::Play(bool loop, Clock::time_point now) {
    loop_ = loop;
    if (FrameCount() == 0) return;
    playing_ = true;
    ending_ = false;
    position_ = first_;
    next_due_ = now + Interval();
    shown_due_ = now;
    // Comes after next_due_ is set, because followed music replaces that time with now.
    StartMusic(now);
    Show();
    // A range of one frame is already at its end here, so the next tick stops it.
    if (position_ >= last_ && !loop_) ending_ = true;
}

void TShowPlayer::Stop() {
    // Only a stop that ends playback sends black; stopping an idle player leaves the lamps as they
    // are.
    const bool was = playing_;
    playing_ = ending_ = false;
    if (music_clock_) music_clock_->Stop();
    if (was) SendBlack();
}

void TShowPlayer::SetInterval(int ms, Clock::time_point now) {
    SetStepInterval(std::max(ms, kMinFrameIntervalMs), now);
}

void TShowPlayer::SetStepInterval(int ms, Clock::time_point now) {
    // Taken before the interval changes, since PaceChanged acts only when the answer differs
    // afterwards. With a show step of 50 ms, going from 50 to 40 mutes the music and leaves the
    // pace to the timer.
    const bool followed = MusicFollowed();
    interval_ms_ = std::clamp(ms, 1, kMaxFrameIntervalMs);
    if (playing_) next_due_ = now + Interval();
    PaceChanged(followed, now);
}

void TShowPlayer::SetMultiplier(int step) {
    const bool followed = MusicFollowed();
    multiplier_ = std::clamp(step, kMinStepMultiplier, kMaxStepMultiplier);
    PaceChanged(followed, Clock::now());
}

void TShowPlayer::SetShowStep(int ms, Clock::time_point now) {
    const bool followed = MusicFollowed();
    show_step_ms_ = std::clamp(ms, 1, kMaxFrameIntervalMs);
    interval_ms_ = show_step_ms_;
    if (playing_) next_due_ = now + Interval();
    PaceChanged(followed, now);
}

void TShowPlayer::SetMusic(TAudioPlayer* music, int offset_ms) {
    // The clock is built on the audio player, so it is stopped and dropped before music_ changes.
    if (music_clock_) music_clock_->Stop();
    music_clock_.reset();
    music_ = music;
    if (music_) music_clock_ = std::make_unique<TMusicClock>(*music_, offset_ms);
    if (playing_) StartMusic(Clock::now());
}

void TShowPlayer::SetAudioOffset(int offset_ms) {
    if (!music_clock_) return;
    // A clock in use takes the offset while it runs. Otherwise a new one is made with it, and
    // StartMusic starts that one when the music is next needed.
    if (MusicFollowed() && playing_)
        music_clock_->SetOffsetMs(offset_ms);
    else
        music_clock_ = std::make_unique<TMusicClock>(*music_, offset_ms);
}

int TShowPlayer::AudioOffsetMs() const {
    return music_clock_ ? music_clock_->OffsetMs() : 0;
}

bool TShowPlayer::MusicFollowed() const {
    return music_ && music_->Loaded() && multiplier_ == 1 && interval_ms_ == show_step_ms_;
}

bool TShowPlayer::MusicMuted() const {
    return music_ && music_->Loaded() && !MusicFollowed();
}

// The music starts at the position's point and the clock with it; at another pace the music
// goes on muted from there.
void TShowPlayer::StartMusic(Clock::time_point now) {
    if (!music_clock_ || !playing_) return;
    music_->SetMuted(!MusicFollowed());
    music_clock_->Start(TFrameClock::FrameSeconds(position_, show_step_ms_), now);
    // Makes TickDue look at the music at its next call instead of waiting out a timer interval.
    if (MusicFollowed()) next_due_ = now;
}

void TShowPlayer::PaceChanged(bool music_was_followed, Clock::time_point now) {
    if (!music_clock_ || !playing_ || music_was_followed == MusicFollowed()) return;
    if (MusicFollowed()) {
        StartMusic(now);
    } else {
        music_->SetMuted(true);
        next_due_ = now + Interval();
    }
}

void TShowPlayer::SetOutputsEnabled(bool on) {
    // Sent before the flag falls, because SendBlack does nothing once the outputs are off.
    if (outputs_enabled_ && !on) SendBlack();
    outputs_enabled_ = on;
}

void TShowPlayer::Seek(std::int32_t position) {
    if (FrameCount() == 0) return;
    position_ = std::clamp(position, first_, last_);
    // Worked out afresh, so that seeking back from the last frame cancels the coming stop, and
    // seeking onto it arranges one. On the timer the next tick keeps its time.
    ending_ = playing_ && position_ >= last_ && !loop_;
    shown_due_ = Clock::now();
    if (MusicFollowed()) StartMusic(shown_due_);
    Show();
}

void TShowPlayer::TickDue(Clock::time_point now, bool hold_at_end) {
    if (playing_ && MusicFollowed()) {
        if (now >= next_due_) FollowMusic(now);
        return;
    }
    // Catches up tick by tick, adding whole intervals to next_due_ so that delays do not build up.
    // At 50 ms, with a tick due at 100 and now at 210, the ticks of 100, 150 and 200 run, the
    // first two count as late, and the next is due at 250.
    while (playing_ && now >= next_due_ && !(hold_at_end && ending_)) {
        if (now - next_due_ >= Interval()) ++late_ticks_;
        shown_due_ = next_due_;
        next_due_ += Interval();
        Advance();
    }
}

bool TShowPlayer::FollowDue(std::int64_t due, Clock::time_point next_due) {
    if (!playing_) return false;
    next_due_ = next_due;
    shown_due_ = Clock::now();
    ending_ = false;
    if (due > last_) {
        if (!loop_) {
            Stop();
            return false;
        }
        position_ = first_;
        Show();
        return true;
    }
    // A point before the range shows its first frame: in the range 5 … 20, a due of 3 gives 5.
    const auto position = std::int32_t(std::max<std::int64_t>(due, first_));
    if (position != position_) {
        position_ = position;
        Show();
    }
    return false;
}

void TShowPlayer::Run(const std::function<bool()>& stop_requested) {
    // Short naps so a stop request is seen within a tenth of a second at any interval.
    constexpr auto kNap = std::chrono::milliseconds(100);
    while (playing_) {
        if (stop_requested()) {
            Stop();
            return;
        }
        std::this_thread::sleep_until(std::min(next_due_, Clock::now() + kNap));
        TickDue(Clock::now());
    }
}

// One tick. The last frame keeps its whole tick: the stop (and its black frame) or the wrap to
// the first frame come with the tick after it.
void TShowPlayer::Advance() {
    if (ending_) {
        Stop();
        return;
    }
    if (position_ >= last_ && loop_)
        position_ = first_;
    else
        position_ = std::min(position_ + multiplier_, last_);
    // With frames 1 … 10 and a multiplier of 4 the positions are 1, 5, 9, 10; the step is cut so
    // that the last frame is not jumped over.
    Show();
    if (position_ >= last_ && !loop_) ending_ = true;
}

// The frame at the point being heard. The last frame keeps its whole time, as on the timer;
// then the show and its music stop, or both start again at the first frame.
void TShowPlayer::FollowMusic(Clock::time_point now) {
    const std::optional<double> at = music_clock_->ShowSeconds(now);
    if (!at) return;
    shown_due_ = now;
    const double interval = show_step_ms_;
    const std::int64_t due = TFrameClock::FrameAt(*at, interval);
    // Applies only once the last frame has been shown. Music that jumps past the end earlier first
    // brings up last_ below, and the end comes at a later look.
    if (due > position_ && position_ >= last_) {
        if (!loop_) {
            Stop();
            return;
        }
        position_ = first_;
        StartMusic(now);
        Show();
        return;
    }
    // Frames only move forward here; a heard point slightly behind the position leaves the frame
    // standing.
    const bool moved = due > position_;
    if (moved) {
        // A jump over several frames counts as one late tick, however many were passed over.
        if (due > position_ + 1) ++late_ticks_;
        position_ = std::int32_t(std::min<std::int64_t>(due, last_));
    }
    // Wake when the next frame begins, or sooner to look at the music again.
    const double left = std::max(0.0, TFrameClock::FrameSeconds(position_ + 1, interval) - *at);
    next_due_ =
        now + std::min<Clock::duration>(
                  std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(left)),
                  kMusicLook);
    if (!moved) return;
    ending_ = position_ >= last_ && !loop_;
    Show();
}

void TShowPlayer::Show() {
    ++frames_shown_;
    // The count and OnFrame go on with the outputs off, so a window can still follow the position.
    if (outputs_enabled_ && feed_) feed_->Post(sender_, position_, next_due_);
    if (OnFrame) OnFrame(position_);
}

void TShowPlayer::SendBlack() {
    if (outputs_enabled_ && blackout_) sender_.PostBlack();
}

}  // namespace np
