// The playback controller and the track-bar model without a window.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "app/display_surface.h"
#include "app/playback_controller.h"
#include "app/track_bar_model.h"
#include "core/errors.h"
#include "show/show_document.h"
#include "support/grid_fixture.h"

namespace np {
namespace {

// ---- track bar ------------------------------------------------------------------------------

struct TrackCase {
    const char* name;
    int min, max, position;
    enum Op { SetPos, SetMin, SetMax } op;
    int value;
    int want_position;
    int want_max;
    int want_changes;
};

// Each row gets a fresh model and one setter call. Two rows fix when OnChange fires: asking for 5
// at position 5 gives no call, while asking for 13 at position 10 of 1..10 gives one although the
// position stays 10. The comparison therefore has to use the requested value, before clamping.
TEST(TrackBarModel, FollowsTheBarRules) {
    const TrackCase cases[] = {
        {"same value does nothing", 0, 10, 5, TrackCase::SetPos, 5, 5, 10, 0},
        {"inside the range", 0, 10, 5, TrackCase::SetPos, 7, 7, 10, 1},
        {"clamped to the maximum", 0, 10, 5, TrackCase::SetPos, 99, 10, 10, 1},
        {"clamped to the old value still changes", 1, 10, 10, TrackCase::SetPos, 13, 10, 10, 1},
        {"clamped to the minimum", 1, 10, 4, TrackCase::SetPos, 0, 1, 10, 1},
        {"lowering the maximum moves the position", 0, 10, 8, TrackCase::SetMax, 6, 6, 6, 1},
        {"lowering the maximum above the position", 0, 10, 3, TrackCase::SetMax, 6, 3, 6, 0},
        {"raising the minimum moves the position", 0, 10, 0, TrackCase::SetMin, 1, 1, 10, 1},
        {"a maximum below the minimum is held there", 1, 10, 5, TrackCase::SetMax, 0, 1, 1, 1},
    };
    for (const TrackCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTrackBarModel bar(c.min, c.max, c.position);
        int changes = 0;
        // Attached after construction, so the count holds only what the operation under test
        // causes.
        bar.OnChange = [&] { ++changes; };
        switch (c.op) {
            case TrackCase::SetPos:
                bar.SetPosition(c.value);
                break;
            case TrackCase::SetMin:
                bar.SetMin(c.value);
                break;
            case TrackCase::SetMax:
                bar.SetMax(c.value);
                break;
        }
        EXPECT_EQ(bar.Position(), c.want_position);
        EXPECT_EQ(bar.Max(), c.want_max);
        EXPECT_EQ(changes, c.want_changes);
        // The last row asks for a maximum of 0 over a minimum of 1; the bounds must end as 1..1,
        // not crossed.
        EXPECT_LE(bar.Min(), bar.Max());
    }
}

// ---- controller fixture ---------------------------------------------------------------------

class FakeSurface : public TDisplaySurface {
  public:
    void Initialize() override { initialized = true; }
    void Finalize() override { initialized = false; }
    bool CanDraw() const override { return initialized; }
    void Clear() override { drawn = qRgb(0, 0, 0); }
    // A null bitmap leaves drawn as it was, so after a Clear a frame that does not exist is
    // presented as black.
    void Draw(const QImage& bitmap) override {
        if (!bitmap.isNull()) drawn = bitmap.pixel(0, 0);
    }
    void Present() override {
        // The pixel colour carries the fixture's frame number and is decoded back here. Both
        // vectors grow together, one entry for each Present.
        presented.push_back(test::FixtureFrameOf(drawn));
        lit.push_back(qBlue(drawn) != 0);
    }

    bool initialized = false;
    QRgb drawn = 0;
    std::vector<int> presented;  // frame numbers (0-based) as they reached the screen
    std::vector<bool> lit;       // whether a fixture cell was drawn at all
};

class FakeHost : public TPlaybackHost {
  public:
    void ShowDisplaySurface() override { ++shows; }
    void LayoutShow() override { ++layouts; }
    void LeaveFullScreen() override { ++leaves; }
    void SetWindowSize(int w, int h) override { sizes.emplace_back(w, h); }
    void PlaybackChanged() override { ++changes; }

    int shows = 0, layouts = 0, leaves = 0, changes = 0;
    std::vector<std::pair<int, int>> sizes;
};

class ControllerTest : public ::testing::Test {
  protected:
    // Builds a grid file in memory, so no disk file is needed. A later call in the same test
    // replaces the show; a start command follows before the bar's bounds are checked.
    void Load(int frames, int rows = 2, int cols = 3) {
        const auto file = test::FixtureGridFile(frames, rows, cols);
        document.ReadGridBytes(file);
    }
    // Calls the timer handler directly, so no real time passes, and does so whether or not Timer1
    // is enabled.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) c.Timer1Timer();
    }
    // Ticks while the timer runs, at most `limit` times.
    int RunToEnd(int limit = 10000) {
        // The result includes the tick that disabled the timer. The limit ends the loop when a
        // show wraps and its timer stays on.
        int ticks = 0;
        while (c.Timer1.Enabled && ticks < limit) {
            c.Timer1Timer();
            ++ticks;
        }
        return ticks;
    }
    // All three parts are needed: a new controller also has its timer off, but its StopEnabled is
    // still true, so it does not count as stopped.
    bool Stopped() const { return !c.Timer1.Enabled && c.PlayEnabled && !c.StopEnabled; }

    // Members are built in this order and destroyed in reverse. The branch is given the document
    // and the surface, the controller the host and the branch, so each has to be declared after
    // what it is given.
    TShowDocument document;
    FakeSurface surface;
    FakeHost host;
    TShowBranch branch{document, surface};
    TPlaybackController c{host, branch};
};

// The interval of 30 and the label of 50ms are separate starting values; they agree once Play or
// the speed bar has set both.
TEST_F(ControllerTest, StartsStoppedWithMultiplierOneAndItsItemChecked) {
    EXPECT_FALSE(c.Timer1.Enabled);
    EXPECT_EQ(c.Timer1.Interval, 30);
    EXPECT_EQ(c.SeSkinTrackBar1.Min(), 0);
    EXPECT_EQ(c.SeSkinTrackBar1.Max(), 10);
    EXPECT_EQ(c.SeSkinTrackBar2.Position(), 5);
    EXPECT_EQ(c.SeSkinLabel2, QStringLiteral("0帧  "));
    EXPECT_EQ(c.SeSkinLabel1, QStringLiteral("50ms"));
    EXPECT_EQ(c.SeSkinSpinEdit1, 1);
    // The item for multiplier n sits at index n - 1.
    for (int i = 0; i < kMaxMultiplier; ++i) EXPECT_EQ(c.CustomItem12Checked[i], i == 0) << i;
    EXPECT_TRUE(c.PlayEnabled && c.StopEnabled && c.XunhuanEnabled);
    EXPECT_FALSE(c.LoopMode);
}

// Play prepares everything short of Present: frame 0 is already in FrameBitmap, but the surface
// has received nothing and the frame label still says 0. The speed bar goes from 5 to 4, which
// gives 4 * 10 = 40 ms for the label and the timer.
TEST_F(ControllerTest, PlayPreparesTheFirstFrameWithoutShowingIt) {
    Load(100);
    c.PlayClick();
    EXPECT_EQ(c.SeSkinTrackBar1.Min(), 1);
    EXPECT_EQ(c.SeSkinTrackBar1.Max(), 100);
    EXPECT_EQ(c.SeSkinTrackBar1.Position(), 1);
    EXPECT_EQ(c.SeSkinTrackBar2.Position(), 4);
    EXPECT_EQ(c.SeSkinLabel1, QStringLiteral(" 40ms"));
    EXPECT_EQ(c.Timer1.Interval, 40);
    EXPECT_TRUE(c.Timer1.Enabled);
    EXPECT_FALSE(c.PlayEnabled);
    EXPECT_TRUE(c.StopEnabled);
    EXPECT_TRUE(surface.initialized);
    EXPECT_TRUE(surface.presented.empty());
    EXPECT_EQ(c.SeSkinLabel2, QStringLiteral("0帧  "));
    // Three columns and two rows at a pitch of 5 pixels, less the gap after the last cell, give 14
    // by 9. The assertion ends the test before a pixel is read from a bitmap of the wrong size.
    ASSERT_EQ(document.FrameBitmap.size(), QSize(3 * 5 - 1, 2 * 5 - 1));
    EXPECT_EQ(test::FixtureFrameOf(document.FrameBitmap.pixel(0, 0)), 0);
    EXPECT_EQ(host.shows, 1);
    EXPECT_EQ(host.layouts, 1);
    ASSERT_FALSE(host.sizes.empty());
    EXPECT_EQ(host.sizes.back(), std::make_pair(520, 300));
}

struct RunCase {
    const char* name;
    int frames;
    int multiplier;
    bool loop;
    int ticks;                   // 0: run until the timer stops
    std::vector<int> presented;  // frames shown, 0-based
    bool stopped;
};

// A run starts on position 1 and each tick adds the multiplier before showing a frame. By 3 the
// positions are 4, 7 and so on to 100, shown as frames 3 to 99 in 33 ticks. A step past the end is
// cut to the last position: 1 + 8 with 5 frames becomes 5, so frame 4 is shown before the run
// stops.
TEST_F(ControllerTest, TicksStepByTheMultiplierAndStopOrWrapAtTheEnd) {
    std::vector<int> by3;
    for (int p = 4; p <= 100; p += 3) by3.push_back(p - 1);
    std::vector<int> by3_wrapped = by3;
    // The wrapping tick shows two frames, 99 and 0, so 35 ticks give 33 + 3 = 36 entries.
    by3_wrapped.insert(by3_wrapped.end(), {0, 3, 6});

    const RunCase cases[] = {
        {"100 frames by 3 stop at 100", 100, 3, false, 0, by3, true},
        {"100 frames by 3 wrap to 1 in loop mode", 100, 3, true, 35, by3_wrapped, false},
        {"one frame stops at the first tick", 1, 1, false, 0, {0}, true},
        {"one frame in loop mode shows frame 0 every tick", 1, 1, true, 3, {0, 0, 0}, false},
        {"a multiplier past the end still shows the last frame", 5, 8, false, 0, {4}, true},
    };
    for (const RunCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        // The rows share one controller, surface and host, so the counts left by the previous row
        // have to be cleared.
        host.leaves = 0;
        Load(rc.frames);
        c.SetMultiplier(rc.multiplier);
        if (rc.loop)
            c.XunhuanClick();
        else
            c.PlayClick();
        surface.presented.clear();
        // A looping run does not disable its timer, so those rows must give a tick count; with 0
        // they would go on to RunToEnd's limit.
        if (rc.ticks)
            Ticks(rc.ticks);
        else
            RunToEnd();
        EXPECT_EQ(surface.presented, rc.presented);
        EXPECT_EQ(Stopped(), rc.stopped);
        if (rc.stopped) {
            EXPECT_TRUE(surface.initialized) << "the last frame stays";
            EXPECT_EQ(host.leaves, 1);
            EXPECT_EQ(c.SeSkinLabel2, QStringLiteral(" %1 帧").arg(rc.presented.back() + 1));
        } else {
            EXPECT_TRUE(c.LoopMode);
            EXPECT_FALSE(c.XunhuanEnabled);
        }
    }
}

// Next and Prior move by 10 and the bar clamps the result: 95 + 10 ends at 100, 5 - 10 at 1.
TEST_F(ControllerTest, JumpsClampToTheBar) {
    struct Jump {
        int from;
        void (TPlaybackController::*command)();
        int to;
    };
    const Jump jumps[] = {
        {95, &TPlaybackController::NextClick, 100}, {50, &TPlaybackController::NextClick, 60},
        {5, &TPlaybackController::priorClick, 1},   {50, &TPlaybackController::priorClick, 40},
        {50, &TPlaybackController::FristClick, 1},  {50, &TPlaybackController::lastClick, 100},
    };
    Load(100);
    // Play gives the bar its range of 1..100; Stop then leaves the timer off, so the frames seen
    // below come from the moves and not from ticks.
    c.PlayClick();
    c.StopClick();
    for (const Jump& j : jumps) {
        c.MovePosition(j.from);
        (c.*j.command)();
        EXPECT_EQ(c.SeSkinTrackBar1.Position(), j.to) << "from " << j.from;
        // Stopped, not finished: the new frame is shown at once.
        EXPECT_EQ(surface.presented.back(), j.to - 1);
        EXPECT_FALSE(c.Timer1.Enabled);
    }
}

TEST_F(ControllerTest, AfterTheEndJumpsShowTheirFramesAsAfterStop) {
    Load(20);
    c.PlayClick();
    RunToEnd();
    ASSERT_EQ(surface.presented.back(), 19);
    EXPECT_EQ(c.SeSkinLabel2, QStringLiteral(" 20 帧"));
    const struct {
        const char* name;
        // The controller is passed in, so the lambdas capture nothing and convert to plain
        // function pointers.
        void (*run)(TPlaybackController&);
        int position;
    } moves[] = {
        {"First", [](TPlaybackController& c) { c.FristClick(); }, 1},
        {"Next", [](TPlaybackController& c) { c.NextClick(); }, 11},
        {"Last", [](TPlaybackController& c) { c.lastClick(); }, 20},
        {"Prior", [](TPlaybackController& c) { c.priorClick(); }, 10},
        {"a drag", [](TPlaybackController& c) { c.MovePosition(3); }, 3},
    };
    // The moves run in sequence on one controller: from 20, First gives 1, Next 11, Last 20 and
    // Prior 10.
    for (const auto& m : moves) {
        SCOPED_TRACE(m.name);
        m.run(c);
        EXPECT_EQ(c.SeSkinTrackBar1.Position(), m.position);
        EXPECT_EQ(surface.presented.back(), m.position - 1);
        EXPECT_EQ(c.SeSkinLabel2, QStringLiteral(" %1 帧").arg(m.position));
        EXPECT_FALSE(c.Timer1.Enabled);
    }
}

// Five ticks from position 1 reach position 6, which is frame 5. The second press of Pause
// restarts the timer there without presenting anything, so the next tick shows frame 6.
TEST_F(ControllerTest, PauseHoldsTheFrameAndGoesOnFromIt) {
    Load(30);
    c.PlayClick();
    Ticks(5);
    ASSERT_EQ(surface.presented.back(), 5);
    c.PauseClick();
    EXPECT_TRUE(c.Paused);
    EXPECT_FALSE(c.Timer1.Enabled);
    // Held, not stopped: the lamps and the music wait rather than end the run.
    EXPECT_TRUE(c.StopEnabled);
    const auto shown = surface.presented.size();
    c.PauseClick();
    EXPECT_FALSE(c.Paused);
    EXPECT_TRUE(c.Timer1.Enabled);
    EXPECT_FALSE(c.PlayEnabled);
    EXPECT_EQ(surface.presented.size(), shown) << "the held frame is not drawn again";
    c.Timer1Timer();
    EXPECT_EQ(surface.presented.back(), 6);

    // After Stop, and after a move, it goes on from the frame found.
    c.StopClick();
    EXPECT_FALSE(c.Paused);
    // Pause resumes from the stopped state too: position 17 is frame 16, so the tick after it
    // shows frame 17.
    c.MovePosition(17);
    c.PauseClick();
    EXPECT_TRUE(c.Timer1.Enabled);
    c.Timer1Timer();
    EXPECT_EQ(surface.presented.back(), 17);
    EXPECT_EQ(c.SeSkinTrackBar2.Position(), 4) << "the speed stays";

    // Once the show has ended it starts again from the first frame.
    RunToEnd();
    // The bar is at its end, 30, with nothing left to resume, so Pause goes back to position 1 and
    // the next tick shows frame 1.
    c.PauseClick();
    EXPECT_EQ(c.SeSkinTrackBar1.Position(), 1);
    c.Timer1Timer();
    EXPECT_EQ(surface.presented.back(), 1);
}

// With nothing started yet, Pause has to do what Play does; the bar's minimum going from 0 to 1
// shows that it did.
TEST_F(ControllerTest, PauseBeforeAnyShowPlays) {
    Load(10);
    c.PauseClick();
    EXPECT_TRUE(c.Timer1.Enabled);
    EXPECT_EQ(c.SeSkinTrackBar1.Min(), 1);
    EXPECT_EQ(c.SeSkinTrackBar1.Max(), 10);
}

// Four ticks reach position 5, and the toggle must leave it there. Seven more show frames 5 to 9,
// frame 0 within the tick of frame 9, then 1 and 2, ending on position 3. With the loop off again,
// 10 - 3 = 7 ticks remain.
TEST_F(ControllerTest, TheLoopKeyTogglesTheFlagWithoutRestarting) {
    Load(10);
    c.PlayClick();
    Ticks(4);
    c.ToggleLoop();
    EXPECT_TRUE(c.LoopMode);
    EXPECT_TRUE(c.Timer1.Enabled);
    EXPECT_EQ(c.SeSkinTrackBar1.Position(), 5);
    EXPECT_FALSE(c.XunhuanEnabled);
    surface.presented.clear();
    Ticks(7);
    // The last frame and the first share a tick, as with the loop button.
    EXPECT_EQ(surface.presented, (std::vector<int>{5, 6, 7, 8, 9, 0, 1, 2})) << "it wraps";
    c.ToggleLoop();
    EXPECT_FALSE(c.LoopMode);
    EXPECT_TRUE(c.XunhuanEnabled);
    EXPECT_EQ(RunToEnd(), 7);
    EXPECT_TRUE(Stopped());
    // While stopped the flag waits for the next run; the button still restarts.
    c.ToggleLoop();
    EXPECT_TRUE(c.LoopMode);
    EXPECT_FALSE(c.Timer1.Enabled);
    c.PauseClick();  // at the end with the loop on: round to the first frame
    EXPECT_EQ(c.SeSkinTrackBar1.Position(), 1);
    // PlayClick clears LoopMode, so a restart through Pause has to differ from it in keeping the
    // flag.
    EXPECT_TRUE(c.LoopMode);
    EXPECT_FALSE(c.XunhuanEnabled);
}

// The left time is (position - 1) * interval, the right one frames * interval. Tenths are cut, not
// rounded: 99 * 40 = 3960 ms reads 0:03.9. Minutes do not roll over into hours, so 90000 seconds
// read 1500:00.0.
TEST_F(ControllerTest, TheTimeTextCountsFromTheFirstFrameAtTheInterval) {
    const struct {
        int frames, interval, position;
        const char* text;
    } cases[] = {
        {100, 40, 1, "0:00.0 / 0:04.0"},     {100, 40, 100, "0:03.9 / 0:04.0"},
        {3000, 50, 1201, "1:00.0 / 2:30.0"}, {1, 1000, 1, "0:00.0 / 0:01.0"},
        {0, 40, 1, "0:00.0 / 0:00.0"},       {90000, 1000, 90000, "1499:59.0 / 1500:00.0"},
    };
    for (const auto& t : cases) {
        Load(t.frames, 1, 1);
        c.PlayClick();
        // Has to follow Play, which sets the interval to 40 itself.
        c.SetTimerInterval(t.interval);
        c.MovePosition(t.position);
        EXPECT_EQ(ShowTimeText(c, t.frames), QString::fromUtf8(t.text)) << t.frames;
    }
}

// Two ticks reach position 3 and Next adds 10. The run goes on from there, so the next tick shows
// frame 13, which is position 14.
TEST_F(ControllerTest, JumpsDuringPlaybackKeepTheTimerRunning) {
    Load(100);
    c.PlayClick();
    Ticks(2);
    c.NextClick();
    EXPECT_EQ(c.SeSkinTrackBar1.Position(), 13);
    EXPECT_TRUE(c.Timer1.Enabled);
    c.Timer1Timer();
    EXPECT_EQ(surface.presented.back(), 13);
}

TEST_F(ControllerTest, MenuItemsAndSpinEditStayInStep) {
    // Looks at every item, so it fails both when the wanted one is unchecked and when an old one
    // has stayed checked.
    auto only_checked = [&](int tag) {
        for (int i = 0; i < kMaxMultiplier; ++i)
            if (c.CustomItem12Checked[i] != (i == tag - 1)) return false;
        return true;
    };
    c.CustomItem18Click(5);
    EXPECT_EQ(c.SeSkinSpinEdit1, 5);
    EXPECT_TRUE(only_checked(5));
    c.SetMultiplier(3);  // typed into the spin edit
    EXPECT_EQ(c.SeSkinSpinEdit1, 3);
    EXPECT_TRUE(only_checked(3));
    c.SetMultiplier(12);
    EXPECT_EQ(c.SeSkinSpinEdit1, 8);
    EXPECT_TRUE(only_checked(8));
    c.CustomItem18Click(1);
    EXPECT_TRUE(only_checked(1));
    // Play resets the speed but not the multiplier.
    c.CustomItem18Click(4);
    Load(10);
    c.PlayClick();
    EXPECT_EQ(c.SeSkinSpinEdit1, 4);
}

// The interval is position * 10 ms with a floor of 20: position 1 would give 10 and is raised to
// 20, position 7 gives 70.
TEST_F(ControllerTest, SpeedBarSetsLabelAndInterval) {
    const struct {
        int position;
        const char* label;
        int interval;
    } speeds[] = {{100, " 1000ms", 1000}, {2, " 20ms", 20}, {1, " 20ms", 20}, {7, " 70ms", 70}};
    for (const auto& s : speeds) {
        c.MoveSpeed(s.position);
        EXPECT_EQ(c.SeSkinLabel1, QString::fromUtf8(s.label)) << s.position;
        EXPECT_EQ(c.Timer1.Interval, s.interval) << s.position;
    }
}

// The rows are one sequence, each starting from the state the row before left. Stop keeps
// loop_mode but enables the loop button again, and the next Play clears the flag. The last row
// shows that SetTimerEnabled touches the timer alone: the buttons stay as in a running show.
TEST_F(ControllerTest, ButtonStatesFollowTheStateTable) {
    struct Row {
        const char* event;
        void (*run)(TPlaybackController&);
        bool timer, play, stop, loop_button, loop_mode;
    };
    const Row rows[] = {
        {"Play", [](TPlaybackController& c) { c.PlayClick(); }, true, false, true, true, false},
        {"Stop", [](TPlaybackController& c) { c.StopClick(); }, false, true, false, true, false},
        {"Loop", [](TPlaybackController& c) { c.XunhuanClick(); }, true, false, true, false, true},
        {"Stop while looping", [](TPlaybackController& c) { c.StopClick(); }, false, true, false,
         true, true},
        {"Play after looping", [](TPlaybackController& c) { c.PlayClick(); }, true, false, true,
         true, false},
        {"Loop while playing", [](TPlaybackController& c) { c.XunhuanClick(); }, true, false, true,
         false, true},
        {"timer paused for a dialog", [](TPlaybackController& c) { c.SetTimerEnabled(false); },
         false, false, true, false, true},
    };
    Load(50);
    for (const Row& r : rows) {
        r.run(c);
        EXPECT_EQ(c.Timer1.Enabled, r.timer) << r.event;
        EXPECT_EQ(c.PlayEnabled, r.play) << r.event;
        EXPECT_EQ(c.StopEnabled, r.stop) << r.event;
        EXPECT_EQ(c.XunhuanEnabled, r.loop_button) << r.event;
        EXPECT_EQ(c.LoopMode, r.loop_mode) << r.event;
    }
}

// Play starts again at position 1 with the loop off, so 9 ticks reach position 10 and stop.
TEST_F(ControllerTest, StopInLoopModeThenPlayRunsOnce) {
    Load(10);
    c.XunhuanClick();
    Ticks(25);
    EXPECT_TRUE(c.Timer1.Enabled);
    c.StopClick();
    EXPECT_TRUE(c.LoopMode);
    c.PlayClick();
    EXPECT_FALSE(c.LoopMode);
    EXPECT_EQ(RunToEnd(), 9);
    EXPECT_TRUE(Stopped());
}

// Without frames the bar is held at 1..1 rather than 1..0, so each jump has a valid position to
// land on, and a single tick ends the run.
TEST_F(ControllerTest, AShowWithoutFramesIsHarmless) {
    Load(0);
    c.PlayClick();
    EXPECT_EQ(c.SeSkinTrackBar1.Min(), 1);
    EXPECT_EQ(c.SeSkinTrackBar1.Max(), 1);
    EXPECT_EQ(c.SeSkinTrackBar1.Position(), 1);
    EXPECT_EQ(RunToEnd(), 1);
    EXPECT_TRUE(Stopped());
    c.XunhuanClick();
    Ticks(3);  // looping over nothing draws nothing of a frame that does not exist
    for (bool lit : surface.lit) EXPECT_FALSE(lit);
    c.NextClick();
    c.priorClick();
    EXPECT_EQ(c.SeSkinTrackBar1.Position(), 1);
}

// A branch that records which commands reach it, standing in for the video mode.
class RecordingBranch : public TPlaybackBranch {
  public:
    // The branch has to start the timer itself. Stop below only logs, yet the test finds the timer
    // off afterwards, so switching it off is the controller's part.
    void Play(TPlaybackController& c) override {
        log += "play ";
        c.SetTimerEnabled(true);
    }
    void Tick(TPlaybackController&) override { log += "tick "; }
    void PositionChanged(TPlaybackController&) override { log += "change "; }
    void Stop(TPlaybackController&) override { log += "stop "; }
    void First(TPlaybackController&) override { log += "first "; }
    void Last(TPlaybackController&) override { log += "last "; }
    void Next(TPlaybackController&) override { log += "next "; }
    void Prior(TPlaybackController&) override { log += "prior "; }
    void PositionPressed(TPlaybackController&) override { log += "press "; }
    void PositionReleased(TPlaybackController&) override { log += "release "; }
    std::string log;
};

TEST_F(ControllerTest, VideoModeSendsEveryCommandToTheVideoBranch) {
    RecordingBranch video;
    EXPECT_THROW(c.SetVideoMode(true), Error);
    // The branch has to be set before the mode, since SetVideoMode(true) throws without one. The
    // controller is given the address of a local, so the recorder must live as long as the mode is
    // in use.
    c.SetVideoBranch(&video);
    c.SetVideoMode(true);
    c.PlayClick();
    c.Timer1Timer();
    c.MovePosition(5);
    c.NextClick();
    c.priorClick();
    c.lastClick();
    c.FristClick();
    c.PositionPressed();
    c.PositionReleased();
    c.StopClick();
    // The jumps log only their own word: the recorder does not move the bar, so no change follows
    // them.
    EXPECT_EQ(video.log, "play tick change next prior last first press release stop ");
    // The common steps stay the controller's.
    EXPECT_TRUE(Stopped());
    EXPECT_EQ(host.sizes.back(), std::make_pair(520, 300));
    EXPECT_TRUE(surface.presented.empty());
    c.SetVideoMode(false);
    c.MovePosition(2);
    // The first "change" begins at offset 10, so a search from 20 can find only a later one. There
    // must be none, as the last move belongs to the show branch again.
    EXPECT_EQ(video.log.find("change", 20), std::string::npos);
}

}  // namespace
}  // namespace np
