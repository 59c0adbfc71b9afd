/*
 * Drives playback of a show or video as a position on a bar, without touching widgets. The
 * controller holds the buttons' state and passes what differs between the two kinds to the current
 * branch, which calls back to move the bar or set the timer. Moving the bar is what draws: its
 * change event reaches the branch's PositionChanged, which for a show renders and presents the
 * frame. Timer ticks advance the position by the step multiplier, or to where the timekeeper's
 * clock says it should be. After a change of state the host is told to mirror it.
 */
#include "app/playback_controller.h"

#include <algorithm>

#include "app/display_surface.h"
#include "app/layout.h"
#include "app/texts.h"
#include "core/checked.h"
#include "core/errors.h"
#include "show/fseq_sequence.h"
#include "show/show_document.h"

namespace np {

// ---- show branch ----------------------------------------------------------------------------

TShowBranch::TShowBranch(TShowDocument& document, TDisplaySurface& surface)
    : document_(document), surface_(surface) {}

void TShowBranch::RenderFrame(std::int32_t frame) {
    document_.RenderFrame(frame);
}

// The order matters: bar range and pace first, then the surface is rebuilt around the layout, then
// the first frame is prepared, and the timer starts last.
void TShowBranch::Play(TPlaybackController& c) {
    c.Host().ShowDisplaySurface();
    c.SeSkinTrackBar1.SetMin(1);
    // A show without frames keeps the bar at [1, 1]; its first tick ends the run.
    c.SeSkinTrackBar1.SetMax(document_.FrameCount);
    // Speed positions are tens of milliseconds, so 4 gives 40 ms. The interval is set directly
    // too, so it does not depend on the bar's change event.
    c.SetTimerInterval(CheckedMul(10, c.PlaySpeed));
    c.MoveSpeed(c.PlaySpeed);
    // A sequence was made at its own step, and its music is in step only at that pace; the
    // speed bar shows the nearest position it has.
    if (const TFseqSequence* sequence = document_.ChannelShow()) {
        // A step of 25 ms puts the bar at 3, whose change event sets 30 ms and its label; interval
        // and label are therefore set again afterwards. PlaySpeed stays as it was for later shows.
        const int step = int(sequence->StepMs());
        c.MoveSpeed(std::clamp((step + 5) / 10, c.SeSkinTrackBar2.Min(), c.SeSkinTrackBar2.Max()));
        c.SetTimerInterval(step);
        c.SeSkinLabel1 = QStringLiteral(" %1ms").arg(step);
    }
    surface_.Finalize();
    c.Host().LayoutShow();
    c.MovePosition(0);  // clamped to 1; the finalised surface draws nothing
    surface_.Initialize();
    document_.PrepareFrame();
    // Positions count from 1 and frames from 0, so position 1 renders frame 0.
    RenderFrame(c.SeSkinTrackBar1.Position() - 1);
    // The clock learns position and interval before the first tick can ask it for a due position.
    if (Timekeeper) Timekeeper->Started(c.SeSkinTrackBar1.Position(), c.Timer1.Interval);
    c.SetTimerEnabled(true);
}

// The bar has not moved, so no change event will come; the handler is called directly to show the
// awaited frame. It also reports the position to the timekeeper, since this is no tick.
void TShowBranch::LoadProgressed(TPlaybackController& c) {
    if (waiting_ && c.SeSkinTrackBar1.Position() <= document_.LoadedFrames()) {
        PositionChanged(c);
        c.Changed();
    }
}

void TShowBranch::Tick(TPlaybackController& c) {
    if (Timekeeper) {
        if (const std::optional<int> due = Timekeeper->DuePosition()) {
            TickByClock(c, *due);
            return;
        }
    }
    // With 100 of 500 frames loaded, position 99 and step 3, the next position 102 waits until
    // frame 102 has arrived.
    const int step = c.SeSkinSpinEdit1;
    const int next = CheckedAdd(c.SeSkinTrackBar1.Position(), step);
    // A loading show plays up to what is loaded and waits there rather than skip ahead.
    if (next > document_.LoadedFrames() && document_.LoadedFrames() < document_.FrameCount) return;
    advancing_ = true;
    c.MovePosition(next);
    advancing_ = false;
    if (c.SeSkinTrackBar1.Position() >= document_.FrameCount) ShowEnded(c);
}

// Has to run with advancing_ false, so that the jump back to 1 is reported to the timekeeper and
// the clock restarts with the loop.
void TShowBranch::ShowEnded(TPlaybackController& c) {
    if (c.LoopMode) {
        c.MovePosition(1);
        return;
    }
    // The last frame stays on screen, and jumps show theirs as after Stop.
    c.Host().LeaveFullScreen();
    c.EndPlayback();
}

// The position may have moved while playback was held, so the clock starts afresh from where the
// bar stands now.
void TShowBranch::Continue(TPlaybackController& c) {
    if (Timekeeper) Timekeeper->Started(c.SeSkinTrackBar1.Position(), c.Timer1.Interval);
}

// The clock ticks more often than frames change: only a new due position moves, and the last
// frame stays for its whole interval before the run ends or loops.
void TShowBranch::TickByClock(TPlaybackController& c, int due) {
    const int position = c.SeSkinTrackBar1.Position();
    if (due <= position) return;
    // While loading, the clock is held to what is there: due 80 with 60 loaded moves to 60. A
    // position already beyond the loaded part stays rather than going back.
    const bool loading = document_.LoadedFrames() < document_.FrameCount;
    if (loading && due > document_.LoadedFrames())
        due = std::max(position, document_.LoadedFrames());
    // In a show of 100 frames, due 100 still shows the last one and 101 ends the run, whereas a
    // timer tick ends it on reaching 100.
    if (due > document_.FrameCount) {
        ShowEnded(c);
        return;
    }
    advancing_ = true;
    c.MovePosition(due);
    advancing_ = false;
}

// Moves that do not come from a tick are reported to the timekeeper even when the surface cannot
// draw, so the clock follows every jump.
void TShowBranch::PositionChanged(TPlaybackController& c) {
    if (Timekeeper && !advancing_) Timekeeper->Moved(c.SeSkinTrackBar1.Position());
    if (!surface_.CanDraw()) return;
    const int position = c.SeSkinTrackBar1.Position();
    c.SeSkinLabel2 = UiText(Msg::PositionFrame).arg(position);
    // With 60 frames loaded, position 60 shows its frame and 61 waits; the label already names the
    // new position while the old picture stays.
    waiting_ = position > document_.LoadedFrames();
    if (waiting_) return;
    surface_.Clear();
    RenderFrame(position - 1);
    surface_.Draw(document_.FrameBitmap);
    surface_.Present();
    if (OnFrameShown) OnFrameShown(position - 1);
}

void TShowBranch::First(TPlaybackController& c) {
    c.MovePosition(c.SeSkinTrackBar1.Min());
}

void TShowBranch::Last(TPlaybackController& c) {
    c.MovePosition(c.SeSkinTrackBar1.Max());
}

// Ten frames on, stopping at the end: 95 of 100 goes to 100. The checked addition guards against
// overflow before the limit applies.
void TShowBranch::Next(TPlaybackController& c) {
    const TTrackBarModel& bar = c.SeSkinTrackBar1;
    c.MovePosition(std::min(CheckedAdd(bar.Position(), 10), bar.Max()));
}

void TShowBranch::Prior(TPlaybackController& c) {
    const TTrackBarModel& bar = c.SeSkinTrackBar1;
    c.MovePosition(std::max(CheckedSub(bar.Position(), 10), bar.Min()));
}

// The default for branches that do not override it; keeping the result in range is left to the
// bar.
void TPlaybackBranch::StepFrames(TPlaybackController& c, int frames) {
    c.MovePosition(CheckedAdd(c.SeSkinTrackBar1.Position(), frames));
}

// ---- controller -----------------------------------------------------------------------------

TPlaybackController::TPlaybackController(TPlaybackHost& host, TPlaybackBranch& show_branch)
    : host_(host), show_branch_(show_branch) {
    // Both handlers capture this controller's address, so it must not be copied or moved.
    SeSkinTrackBar1.OnChange = [this] { SeSkinTrackBar1Change(); };
    SeSkinTrackBar2.OnChange = [this] { SeSkinTrackBar2Change(); };
}

// Video mode implies an installed video branch; SetVideoMode() and SetVideoBranch() keep that
// true, so the dereference needs no check.
TPlaybackBranch& TPlaybackController::Branch() {
    return video_mode_ ? *video_branch_ : show_branch_;
}

// The pointer is not owned: the caller keeps the branch alive until it is replaced or removed.
// Removing it also leaves video mode.
void TPlaybackController::SetVideoBranch(TPlaybackBranch* branch) {
    video_branch_ = branch;
    if (!branch) video_mode_ = false;
}

void TPlaybackController::SetVideoMode(bool on) {
    if (on && !video_branch_) throw Error("video mode without a video branch");
    video_mode_ = on;
}

// The buttons change only after the branch's Play has returned, so an exception from it leaves
// them as they were.
void TPlaybackController::PlayClick() {
    LoopMode = false;
    Paused = false;
    played_ = true;
    Branch().Play(*this);
    StopEnabled = true;
    PlayEnabled = false;
    Changed();
    host_.SetWindowSize(kPlaySize.width(), kPlaySize.height());
}

// LoopMode and the position survive a stop, so PauseClick() can go on from here.
void TPlaybackController::StopClick() {
    Branch().Stop(*this);
    Timer1.Enabled = false;
    Paused = false;
    StopEnabled = false;
    PlayEnabled = true;
    XunhuanEnabled = true;
    Changed();
}

void TPlaybackController::XunhuanClick() {
    // PlayClick() clears LoopMode, so the flag can only be set after it.
    PlayClick();
    LoopMode = true;
    XunhuanEnabled = false;
    Changed();
}

void TPlaybackController::PauseClick() {
    if (Timer1.Enabled) {
        Branch().Pause(*this);
        Timer1.Enabled = false;
        Paused = true;
        Changed();
        return;
    }
    const TTrackBarModel& bar = SeSkinTrackBar1;
    // Stopped at 40 of 100, the run goes on from 40. At 100 without the loop, or when nothing was
    // played yet, it is a fresh Play instead.
    if (!played_ || (bar.Position() >= bar.Max() && !LoopMode)) {
        PlayClick();
        return;
    }
    // Rewinds before Continue, which hands the position to the clock.
    if (bar.Position() >= bar.Max()) MovePosition(bar.Min());
    Branch().Continue(*this);
    Paused = false;
    Timer1.Enabled = true;
    PlayEnabled = false;
    StopEnabled = true;
    XunhuanEnabled = !LoopMode;
    Changed();
}

void TPlaybackController::ToggleLoop() {
    LoopMode = !LoopMode;
    // The button restarts the show; while a loop runs it has nothing to do.
    XunhuanEnabled = !LoopMode || !(Timer1.Enabled || Paused);
    Changed();
}

void TPlaybackController::FristClick() {
    Branch().First(*this);
}

void TPlaybackController::lastClick() {
    Branch().Last(*this);
}

void TPlaybackController::NextClick() {
    Branch().Next(*this);
}

void TPlaybackController::priorClick() {
    Branch().Prior(*this);
}

void TPlaybackController::Timer1Timer() {
    Branch().Tick(*this);
}

// Unlike StopClick(), this does not call the branch's Stop and leaves the loop button alone.
void TPlaybackController::EndPlayback() {
    Timer1.Enabled = false;
    Paused = false;
    PlayEnabled = true;
    StopEnabled = false;
    Changed();
}

void TPlaybackController::SetTimerEnabled(bool enabled) {
    if (Timer1.Enabled == enabled) return;
    Timer1.Enabled = enabled;
    Changed();
}

void TPlaybackController::SetTimerInterval(int ms) {
    if (Timer1.Interval == ms) return;
    Timer1.Interval = ms;
    Changed();
}

// The branch goes first because it updates the position label that the host then mirrors.
void TPlaybackController::SeSkinTrackBar1Change() {
    Branch().PositionChanged(*this);
    Changed();
}

// Position 5 gives 50 ms. This overwrites interval and label, so a pace that is no multiple of ten
// has to be set after the bar has moved.
void TPlaybackController::SeSkinTrackBar2Change() {
    const int ms = CheckedMul(10, SeSkinTrackBar2.Position());
    SeSkinLabel1 = QStringLiteral(" %1ms").arg(ms);
    Timer1.Interval = ms;
    Changed();
}

// The values follow the field order of TPlaybackState. The two labels are both strings, so
// swapping them would compile unnoticed.
TPlaybackState TPlaybackController::State() const {
    return {Timer1,
            SeSkinTrackBar1.Min(),
            SeSkinTrackBar1.Max(),
            SeSkinTrackBar1.Position(),
            SeSkinTrackBar2.Position(),
            SeSkinLabel2,
            SeSkinLabel1,
            PlayEnabled,
            StopEnabled,
            XunhuanEnabled,
            LoopMode,
            Paused};
}

// Each bar is replaced whole, with its callback taken out first and put back afterwards, so no
// change event fires. The speed bar keeps its present limits, as the state does not hold them.
void TPlaybackController::Restore(const TPlaybackState& s) {
    auto rebuild = [](TTrackBarModel& bar, int min, int max, int position) {
        std::function<void()> on_change = std::move(bar.OnChange);
        bar = TTrackBarModel(min, max, position);
        bar.OnChange = std::move(on_change);
    };
    rebuild(SeSkinTrackBar1, s.PositionMin, s.PositionMax, s.Position);
    rebuild(SeSkinTrackBar2, SeSkinTrackBar2.Min(), SeSkinTrackBar2.Max(), s.Speed);
    Timer1 = s.Timer1;
    SeSkinLabel2 = s.SeSkinLabel2;
    SeSkinLabel1 = s.SeSkinLabel1;
    PlayEnabled = s.PlayEnabled;
    StopEnabled = s.StopEnabled;
    XunhuanEnabled = s.XunhuanEnabled;
    LoopMode = s.LoopMode;
    Paused = s.Paused;
    Changed();
}

void TPlaybackController::CustomItem18Click(int tag) {
    if (tag < kMinMultiplier || tag > kMaxMultiplier) throw RangeError();
    // Tag 3 checks slot 2. It is done here as well because SetMultiplier() returns early when the
    // value is already set.
    CheckOnly(tag - 1);
    SetMultiplier(tag);
    Changed();
}

// Out-of-range values are clamped here, 0 to 1 and 12 to 8, while the menu command throws.
void TPlaybackController::SetMultiplier(int value) {
    value = std::clamp(value, kMinMultiplier, kMaxMultiplier);
    if (value == SeSkinSpinEdit1) return;
    SeSkinSpinEdit1 = value;
    SeSkinSpinEdit1Change();
}

// Picking the speed already shown still counts as a choice. A sequence moves the bar but not
// PlaySpeed, so ChosenSpeed() keeps returning the user's value.
void TPlaybackController::ChooseSpeed(int position) {
    PlaySpeed = std::clamp(position, SeSkinTrackBar2.Min(), SeSkinTrackBar2.Max());
    speed_chosen_ = true;
    MoveSpeed(PlaySpeed);
}

std::optional<int> TPlaybackController::ChosenSpeed() const {
    return speed_chosen_ ? std::optional<int>(PlaySpeed) : std::nullopt;
}

void TPlaybackController::StepFrames(int frames) {
    StopClick();
    Branch().StepFrames(*this, frames);
}

void TPlaybackController::SeSkinSpinEdit1Change() {
    CheckOnly(SeSkinSpinEdit1 - 1);
    Changed();
}

void TPlaybackController::CheckOnly(int index) {
    CustomItem12Checked.fill(false);
    CustomItem12Checked.at(index) = true;
}

namespace {

// Cuts to tenths without rounding: 83456 ms are 834 tenths, shown as 1:23.4. Negative times show
// as zero.
QString MinutesText(std::int64_t ms) {
    const std::int64_t tenths = std::max<std::int64_t>(ms, 0) / 100;
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600)
        .arg(tenths / 10 % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

}  // namespace

// The first frame is at time zero: position 26 of 1500 at 40 ms reads 0:01.0 / 1:00.0. The upper
// limit of at least 1 keeps the clamp valid for an empty show, and 64-bit products keep long shows
// from overflowing.
QString ShowTimeText(const TPlaybackController& c, std::int32_t frame_count) {
    const std::int64_t interval = c.Timer1.Interval;
    const std::int64_t shown =
        std::clamp<std::int64_t>(c.SeSkinTrackBar1.Position(), 1, std::max(frame_count, 1));
    return MinutesText((shown - 1) * interval) + QStringLiteral(" / ") +
           MinutesText(std::int64_t(frame_count) * interval);
}

}  // namespace np
