#pragma once

#include <QString>
#include <array>
#include <functional>
#include <optional>

#include "app/show_timekeeper.h"
#include "app/track_bar_model.h"
#include "app/video_host.h"
#include "core/ui_text.h"

namespace np {

class TDisplaySurface;
class TPlaybackController;
class TShowDocument;

// What the controller needs from the window around it; its video part is also what a video
// mode that was given no host of its own talks to.
class TPlaybackHost : public TVideoHost {
  public:
    // Hides the video panel and shows the display surface.
    virtual void ShowDisplaySurface() = 0;
    virtual void LayoutShow() = 0;
    // Sets the window size; outside full screen the layout grows it again where content needs.
    virtual void SetWindowSize(int width, int height) = 0;
    // The controller's state changed: the widgets mirror it.
    virtual void PlaybackChanged() = 0;
};

// The steps of each command that differ between shows and videos. The controller takes the show
// branch unless video mode is on; the video mode of the player implements this for AVI files.
class TPlaybackBranch {
  public:
    virtual ~TPlaybackBranch() = default;
    // The branch's part of Play, between clearing LoopMode and setting the buttons.
    virtual void Play(TPlaybackController& c) = 0;
    virtual void Tick(TPlaybackController& c) = 0;
    virtual void PositionChanged(TPlaybackController& c) = 0;
    // Run before the common steps of Stop.
    virtual void Stop(TPlaybackController& c) = 0;
    virtual void First(TPlaybackController& c) = 0;
    virtual void Last(TPlaybackController& c) = 0;
    virtual void Next(TPlaybackController& c) = 0;
    virtual void Prior(TPlaybackController& c) = 0;
    virtual void PositionPressed(TPlaybackController& c) = 0;
    virtual void PositionReleased(TPlaybackController& c) = 0;
    // `frames` frames on (back when negative) from a stopped position, within the bar.
    virtual void StepFrames(TPlaybackController& c, int frames);
    // Pause holds the frame shown; Continue runs on from the position, before the timer starts.
    virtual void Pause(TPlaybackController&) {}
    virtual void Continue(TPlaybackController&) {}
};

// The show branch: renders frames of the document and presents them on the surface.
class TShowBranch : public TPlaybackBranch {
  public:
    TShowBranch(TShowDocument& document, TDisplaySurface& surface);

    void Play(TPlaybackController& c) override;
    void Tick(TPlaybackController& c) override;
    void PositionChanged(TPlaybackController& c) override;
    void Stop(TPlaybackController&) override {}
    void Continue(TPlaybackController& c) override;
    void First(TPlaybackController& c) override;
    void Last(TPlaybackController& c) override;
    void Next(TPlaybackController& c) override;
    void Prior(TPlaybackController& c) override;
    // Dragging a show's bar needs no more than the change event.
    void PositionPressed(TPlaybackController&) override {}
    void PositionReleased(TPlaybackController&) override {}

    // Renders frame `frame` (0-based) into the document's frame bitmap by the show's kind.
    void RenderFrame(std::int32_t frame);
    // More of a loading show is there: a position that waited for its frame shows it now.
    void LoadProgressed(TPlaybackController& c);

    // After a frame (0-based) has been presented: the lamp output follows the screen.
    std::function<void(std::int32_t)> OnFrameShown;
    // Keeps the time of a playing show when there is one (the music); the timer otherwise.
    TShowTimekeeper* Timekeeper = nullptr;

  private:
    void TickByClock(TPlaybackController& c, int due);
    // Past the last frame: back to the first with the loop, else playback ends.
    void ShowEnded(TPlaybackController& c);

    // The position's frame is not loaded yet: the surface keeps the frame shown last.
    bool waiting_ = false;
    // A tick moves the position: nothing to tell the timekeeper.
    bool advancing_ = false;
    TShowDocument& document_;
    TDisplaySurface& surface_;
};

struct TTimerState {
    bool Enabled = false;
    int Interval = 30;  // ms
};

// What a failed open puts back: the playback state as it was before the open began.
struct TPlaybackState {
    TTimerState Timer1;
    int PositionMin = 0, PositionMax = 0, Position = 0;
    int Speed = 0;
    QString SeSkinLabel2, SeSkinLabel1;
    bool PlayEnabled = true, StopEnabled = true, XunhuanEnabled = true, LoopMode = false;
    bool Paused = false;
};

inline constexpr int kMinMultiplier = 1;
inline constexpr int kMaxMultiplier = 8;

// Play, Stop, Loop, First, Last, Next, Prior, the timer tick, the position and speed bars and
// the step multiplier, free of any widget. The window forwards its events here and mirrors the
// state on PlaybackChanged.
class TPlaybackController {
  public:
    TPlaybackController(TPlaybackHost& host, TPlaybackBranch& show_branch);
    TPlaybackController(const TPlaybackController&) = delete;
    TPlaybackController& operator=(const TPlaybackController&) = delete;

    // Commands.
    void PlayClick();
    void StopClick();
    void XunhuanClick();
    void FristClick();
    void lastClick();
    void NextClick();
    void priorClick();
    void Timer1Timer();
    void CustomItem18Click(int tag);
    // Space and 暂停/继续: holds a running show at the frame shown, and runs a held or stopped
    // one on from where it stands (from the start once it has ended).
    void PauseClick();
    // The loop key: the loop flag alone, the run goes on where it is.
    void ToggleLoop();

    // Input from the widgets.
    void MovePosition(int position) { SeSkinTrackBar1.SetPosition(position); }
    void MoveSpeed(int position) { SeSkinTrackBar2.SetPosition(position); }
    void SetMultiplier(int value);
    // The user's speed: moves the bar and is the speed every later Play starts with.
    void ChooseSpeed(int position);
    // The speed the user chose, if any.
    std::optional<int> ChosenSpeed() const;
    // Stops, then moves `frames` frames on or back (the one-frame keys).
    void StepFrames(int frames);
    void PositionPressed() { Branch().PositionPressed(*this); }
    void PositionReleased() { Branch().PositionReleased(*this); }

    // The timer alone, for commands that pause playback around a dialog; the buttons stay.
    void SetTimerEnabled(bool enabled);
    void SetTimerInterval(int ms);
    // Timer off, Play enabled, Stop disabled: the end of a run or a failure during playback.
    void EndPlayback();

    // Video mode: the branch must be installed before the mode is switched on.
    void SetVideoBranch(TPlaybackBranch* branch);
    void SetVideoMode(bool on);
    bool VideoMode() const { return video_mode_; }

    TPlaybackState State() const;
    // Puts the state back without running any command or change event.
    void Restore(const TPlaybackState& state);

    TPlaybackHost& Host() { return host_; }
    void Changed() { host_.PlaybackChanged(); }

    // State the widgets mirror; names are the window controls they stand for.
    TTimerState Timer1;
    TTrackBarModel SeSkinTrackBar1{0, 10, 0};
    TTrackBarModel SeSkinTrackBar2{2, 100, 5};
    QString SeSkinLabel2 = UiText(Msg::PositionNone);
    QString SeSkinLabel1 = QStringLiteral("50ms");
    int SeSkinSpinEdit1 = 1;
    std::array<bool, kMaxMultiplier> CustomItem12Checked{true};  // "1X" .. "8X"
    bool PlayEnabled = true;
    bool StopEnabled = true;
    bool XunhuanEnabled = true;
    bool LoopMode = false;
    // Held by PauseClick: the frame stays, and the lamps and music wait with it.
    bool Paused = false;
    // Speed-bar position Play starts with: 40 ms until the user picks another speed.
    int PlaySpeed = 4;

  private:
    TPlaybackBranch& Branch();
    void SeSkinTrackBar1Change();
    void SeSkinTrackBar2Change();
    void SeSkinSpinEdit1Change();
    void CheckOnly(int index);

    TPlaybackHost& host_;
    TPlaybackBranch& show_branch_;
    TPlaybackBranch* video_branch_ = nullptr;
    bool video_mode_ = false;
    bool speed_chosen_ = false;
    bool played_ = false;
};

// The time of a show's position at its interval, and its length: "m:ss.t / m:ss.t". The
// multiplier skips frames, it does not change where in the show a frame is.
QString ShowTimeText(const TPlaybackController& c, std::int32_t frame_count);

}  // namespace np
