#include "output/show_player.h"

#include <algorithm>
#include <thread>

#include "show/show_document.h"

namespace np {

namespace {

// The cells of a loaded grid or scene show.
class TDocumentFeed final : public TFrameFeed {
  public:
    explicit TDocumentFeed(const TShowDocument& document) : document_(document) {}
    std::int32_t FrameCount() const override { return document_.FrameCount; }
    void Post(TLampSender& sender, std::int32_t position,
              TLampSender::Clock::time_point due) override {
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

void TShowPlayer::SetShow(const TShowDocument* document) {
    document_feed_ = document ? std::make_unique<TDocumentFeed>(*document) : nullptr;
    SetFeed(document_feed_.get());
}

void TShowPlayer::SetFeed(TFrameFeed* feed) {
    playing_ = ending_ = false;
    feed_ = feed;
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
    Show();
    if (position_ >= last_ && !loop_) ending_ = true;
}

void TShowPlayer::Stop() {
    const bool was = playing_;
    playing_ = ending_ = false;
    if (was) SendBlack();
}

void TShowPlayer::SetInterval(int ms, Clock::time_point now) {
    SetStepInterval(std::max(ms, kMinFrameIntervalMs), now);
}

void TShowPlayer::SetStepInterval(int ms, Clock::time_point now) {
    interval_ms_ = std::clamp(ms, 1, kMaxFrameIntervalMs);
    if (playing_) next_due_ = now + Interval();
}

void TShowPlayer::SetMultiplier(int step) {
    multiplier_ = std::clamp(step, kMinStepMultiplier, kMaxStepMultiplier);
}

void TShowPlayer::SetOutputsEnabled(bool on) {
    if (outputs_enabled_ && !on) SendBlack();
    outputs_enabled_ = on;
}

void TShowPlayer::Seek(std::int32_t position) {
    if (FrameCount() == 0) return;
    position_ = std::clamp(position, first_, last_);
    ending_ = playing_ && position_ >= last_ && !loop_;
    Show();
}

void TShowPlayer::TickDue(Clock::time_point now) {
    while (playing_ && now >= next_due_) {
        if (now - next_due_ >= Interval()) ++late_ticks_;
        next_due_ += Interval();
        Advance();
    }
}

bool TShowPlayer::FollowDue(std::int64_t due, Clock::time_point next_due) {
    if (!playing_) return false;
    next_due_ = next_due;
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
    Show();
    if (position_ >= last_ && !loop_) ending_ = true;
}

void TShowPlayer::Show() {
    ++frames_shown_;
    if (outputs_enabled_ && feed_) feed_->Post(sender_, position_, next_due_);
    if (OnFrame) OnFrame(position_);
}

void TShowPlayer::SendBlack() {
    if (outputs_enabled_ && blackout_) sender_.PostBlack();
}

}  // namespace np
