// The video branch of the playback controller, driven against a scripted media player.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "app/avi_video_mode.h"
#include "app/media_player.h"
#include "app/playback_controller.h"
#include "core/errors.h"
#include "support/quiet_branch.h"

namespace np {
namespace {

// A media device with a clock the test moves. Until SetTimeFormatMs its unit is whole
// seconds, as a device's default unit need not be milliseconds.
class TFakeMediaPlayer : public TMediaPlayer {
  public:
    std::map<QString, std::int32_t> files;  // what the device can open, by length in ms
    QString file;
    TMediaMode mode = TMediaMode::NotOpen;
    std::int32_t length_ms = 0;
    std::int32_t position_ms = 0;
    // Set by SetStartPosition and used up by the next Play; a Play without it goes on from where
    // the media stands.
    std::optional<std::int32_t> start_ms;
    bool unit_ms = false;
    std::optional<QString> error;
    // Lets a test see whether the mode reopened the device, which the file name alone would not
    // show.
    int opens = 0;

    // The lookup comes before any change, so a refused file leaves the device playing what it had.
    // A successful open puts the unit back to seconds, which means that the mode must ask for
    // milliseconds again after each one.
    void Open(const QString& name) override {
        const auto it = files.find(name);
        if (it == files.end()) throw MediaPlayerError("device cannot play " + name.toStdString());
        file = name;
        length_ms = it->second;
        position_ms = 0;
        mode = TMediaMode::Stopped;
        unit_ms = false;
        ++opens;
    }
    void Close() override {
        file.clear();
        mode = TMediaMode::NotOpen;
        length_ms = position_ms = 0;
        start_ms.reset();
    }
    // A start position past the end is cut to the length, and playing from the end leaves the
    // device stopped instead of playing.
    void Play() override {
        if (start_ms) position_ms = std::min(*start_ms, length_ms);
        start_ms.reset();
        mode = position_ms < length_ms ? TMediaMode::Playing : TMediaMode::Stopped;
    }
    void Stop() override {
        if (mode != TMediaMode::NotOpen) mode = TMediaMode::Stopped;
    }
    // A toggle: a second call resumes. In the stopped and closed states it does nothing.
    void Pause() override {
        if (mode == TMediaMode::Playing)
            mode = TMediaMode::Paused;
        else if (mode == TMediaMode::Paused)
            mode = TMediaMode::Playing;
    }
    // Moves on by a tenth of the length and halts there, as seeking does. In a 10000 ms video 2000
    // becomes 3000, while 9500 is held at 10000.
    void Step() override { SeekMs(std::min(position_ms + length_ms / 10, length_ms)); }
    void Seek(std::int32_t position) override { SeekMs(ToMs(position)); }
    // Converted with the unit in force at the time of the call, so the unit has to be set
    // beforehand.
    void SetStartPosition(std::int32_t position) override { start_ms = ToMs(position); }
    void SetTimeFormatMs() override { unit_ms = true; }

    QString FileName() const override { return file; }
    TMediaMode Mode() const override { return mode; }
    std::int32_t Length() const override { return FromMs(length_ms); }
    std::int32_t Position() const override { return FromMs(position_ms); }
    std::int32_t StepSize() const override { return FromMs(length_ms / 10); }
    // Hands an error out once; the next call finds none.
    std::optional<QString> TakeError() override {
        std::optional<QString> e = error;
        error.reset();
        return e;
    }

    // The clock: playback moves on and halts at the end.
    void Advance(std::int32_t ms) {
        // Time passes for a playing device alone, so a paused or stopped one keeps its position
        // whatever the test asks for.
        if (mode != TMediaMode::Playing) return;
        position_ms = std::min(position_ms + ms, length_ms);
        if (position_ms == length_ms) mode = TMediaMode::Stopped;
    }

  private:
    // In the default unit values are whole seconds: 3000 would be taken as 3000000 ms, and a
    // position of 1500 ms would be reported as 1. A mode that forgets the unit therefore gives
    // plainly wrong positions.
    std::int32_t ToMs(std::int32_t v) const { return unit_ms ? v : v * 1000; }
    std::int32_t FromMs(std::int32_t v) const { return unit_ms ? v : v / 1000; }
    // Every seek leaves the device stopped, so whoever wants playback to go on has to call Play
    // afterwards.
    void SeekMs(std::int32_t ms) {
        position_ms = std::clamp(ms, 0, length_ms);
        mode = TMediaMode::Stopped;
    }
};

using TNoShow = test::QuietBranch<>;

// A frame lasts scale / rate seconds, so the pair 1 and 25 stands for 40 ms.
AviInfo Header(std::uint32_t scale, std::uint32_t rate, std::uint32_t w = 64,
               std::uint32_t h = 48) {
    AviInfo info;
    info.dwWidth = w;
    info.dwHeight = h;
    info.dwScale = scale;
    info.dwRate = rate;
    return info;
}

// The controller with the video mode installed, and a host that goes full screen on request.
class VideoRig : public TPlaybackHost, public ::testing::Test {
  protected:
    // The mode takes ownership of the fake device; the plain pointer kept here stays valid as long
    // as the mode lives. The header reader looks into the map at the time of the call, so a test
    // can add or remove videos later on.
    VideoRig() {
        auto fake = std::make_unique<TFakeMediaPlayer>();
        player = fake.get();
        mode = std::make_unique<TAviVideoMode>(std::move(fake), [this](const QString& name) {
            const auto it = headers.find(name);
            if (it == headers.end()) throw CorruptDataError("not an AVI file");
            return it->second;
        });
        controller.SetVideoBranch(mode.get());
    }

    // A video of `length_ms` at dwScale/dwRate that both the header reader and the device know.
    void AddVideo(const QString& name, std::int32_t length_ms, std::uint32_t scale = 1,
                  std::uint32_t rate = 25) {
        // Two separate entries, because a file can have a good header and still be refused by the
        // device, or the other way round.
        headers[name] = Header(scale, rate);
        player->files[name] = length_ms;
    }
    // What the window's open does for a video.
    void OpenVideo(const QString& name) {
        // Opening comes first: if it throws, the controller has not been switched to video mode.
        mode->Open(name);
        controller.SetVideoMode(true);
        controller.PlayClick();
    }
    // Plays until the media stands at `ms`, with one tick on the way.
    void PlayTo(std::int32_t ms) {
        // Moves the clock by the distance still missing, then ticks by hand, even if the
        // controller's timer is off. On a device that is not playing the position stays and just
        // the tick takes effect.
        player->Advance(ms - player->position_ms);
        controller.Timer1Timer();
    }
    int Bar() const { return controller.SeSkinTrackBar1.Position(); }

    // TPlaybackHost
    void ShowDisplaySurface() override {}
    void LayoutShow() override {}
    void ShowVideoPanel() override { ++video_panel_shown; }
    void LayoutVideo() override {}
    void LeaveFullScreen() override {
        // Counted before the check, so the tests also see a request made while the window is not
        // in full screen.
        ++leave_calls;
        if (!full_screen) return;
        // Cleared before the mode is told, so a further request arising from that call ends at the
        // check above.
        full_screen = false;
        mode->LeftFullScreen(controller);
    }
    void SetWindowSize(int, int) override {}
    void PlaybackChanged() override {}

    // The order of the members matters on destruction: the controller goes first, while the show
    // and the mode it refers to still exist, and the map outlives the mode whose header reader
    // uses it.
    std::map<QString, AviInfo> headers;
    TFakeMediaPlayer* player = nullptr;
    std::unique_ptr<TAviVideoMode> mode;
    TNoShow show;
    TPlaybackController controller{*this, show};
    bool full_screen = false;
    int leave_calls = 0;
    int video_panel_shown = 0;
};

TEST_F(VideoRig, FrameLengthGivesTheIntervalAndTheBarMaximum) {
    struct Case {
        std::uint32_t scale, rate;
        std::int32_t length_ms;
        int interval, bar_max;
    };
    // The interval is rounded to whole milliseconds, halves to the even number, and the bar
    // maximum is the length divided by that rounded interval. The NTSC case shows the difference:
    // 33.37 ms becomes 33, and 10010 / 33 = 303.3 gives 303, where the exact frame length would
    // give 300.
    const Case cases[] = {
        {1, 25, 10000, 40, 250},        // 10 s at 25 fps
        {1, 15, 2000, 67, 30},          // 66.67 ms; 29.85 frames
        {1, 24, 1000, 42, 24},          // 41.67 ms; 23.8
        {1, 16, 1000, 62, 16},          // 62.5 goes to the even 62; 16.13
        {1001, 30000, 10010, 33, 303},  // NTSC rate
        {1, 25, 1020, 40, 26},          // 25.5 frames go to the even 26
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.scale) + "/" + std::to_string(k.rate));
        const QString name = QStringLiteral("v%1_%2.avi").arg(k.scale).arg(k.rate);
        AddVideo(name, k.length_ms, k.scale, k.rate);
        OpenVideo(name);
        EXPECT_EQ(controller.Timer1.Interval, k.interval);
        EXPECT_TRUE(controller.Timer1.Enabled);
        EXPECT_EQ(controller.SeSkinTrackBar1.Min(), 0);
        EXPECT_EQ(controller.SeSkinTrackBar1.Max(), k.bar_max);
        EXPECT_EQ(Bar(), 0);
        EXPECT_EQ(player->mode, TMediaMode::Playing);
        EXPECT_TRUE(player->unit_ms);
        EXPECT_FALSE(controller.PlayEnabled);
        EXPECT_TRUE(controller.StopEnabled);
    }
    // One request for the panel per opened video, none left out or repeated.
    EXPECT_EQ(video_panel_shown, int(std::size(cases)));
}

TEST_F(VideoRig, AFileThatCannotPlayLeavesTheOpenVideoAsItWas) {
    AddVideo(QStringLiteral("good.avi"), 10000);
    OpenVideo(QStringLiteral("good.avi"));
    PlayTo(3000);
    struct Case {
        const char* name;
        std::optional<AviInfo> header;  // none: the header reader fails
        bool device_plays;
        const char* cause;
    };
    // The header cases are refused although the device would play the file. A rate of 0 gives no
    // frame length at all, and 1/3000 s is 0.33 ms, less than the timer's smallest step. In the
    // last case the header is good and the device says no.
    const Case cases[] = {
        {"not an AVI file", std::nullopt, true, "Failed to create AVI video work file"},
        {"rate 0", Header(1, 0), true, "rate of 0"},
        {"frames shorter than a millisecond", Header(1, 3000), true, "shorter than"},
        {"no frame size", Header(1, 25, 0, 48), true, "frame size"},
        {"absurd frame size", Header(1, 25, 100000, 48), true, "too large"},
        {"the device refuses it", Header(1, 25), false, "device cannot play"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QString name = QStringLiteral("bad.avi");
        // All cases use the same file name, so what the previous one left in either table has to
        // go first.
        headers.erase(name);
        player->files.erase(name);
        if (k.header) headers[name] = *k.header;
        if (k.device_plays) player->files[name] = 5000;
        try {
            // Calls the mode alone, not OpenVideo, so what is checked below is the effect of the
            // failed open and of nothing else.
            mode->Open(name);
            ADD_FAILURE() << "opened";
        } catch (const Error& e) {
            EXPECT_NE(ErrorText(e, Language::English).find(k.cause), std::string::npos) << e.what();
        }
        // The old video must still be there in full: its name, the running device, the position,
        // the frame size and the length in the status text.
        EXPECT_EQ(mode->FileName(), QStringLiteral("good.avi"));
        EXPECT_EQ(player->file, QStringLiteral("good.avi"));
        EXPECT_EQ(player->mode, TMediaMode::Playing);
        EXPECT_EQ(player->position_ms, 3000);
        EXPECT_EQ(mode->VideoSize(), QSize(64, 48));
        EXPECT_EQ(mode->StatusText(), QStringLiteral("总时间10秒"));
    }
}

TEST_F(VideoRig, TicksMoveTheBarInFramesAndTheEndStopsOrLoops) {
    AddVideo(QStringLiteral("a.avi"), 10000);
    OpenVideo(QStringLiteral("a.avi"));
    PlayTo(1000);
    EXPECT_EQ(Bar(), 25);
    EXPECT_EQ(controller.SeSkinLabel2, QStringLiteral(" 25 帧"));
    PlayTo(9999);
    // During playback the frame number is cut off: 9999 / 40 = 249.98 shows as 249. The bar
    // reaches 250 at the very end and not before.
    EXPECT_EQ(Bar(), 249);
    EXPECT_TRUE(controller.Timer1.Enabled);

    PlayTo(10000);  // the end, not looping
    EXPECT_EQ(Bar(), 250);
    EXPECT_FALSE(controller.Timer1.Enabled);
    EXPECT_TRUE(controller.PlayEnabled);
    EXPECT_FALSE(controller.StopEnabled);
    // The end of a run asks the host to leave full screen even when it is not in it; the host
    // sorts that out.
    EXPECT_EQ(leave_calls, 1);

    controller.XunhuanClick();
    EXPECT_TRUE(controller.LoopMode);
    // The clock has nothing left to move; it is the tick that finds the media at its end and, with
    // looping on, starts it over.
    PlayTo(10000);
    EXPECT_EQ(player->position_ms, 0);
    EXPECT_EQ(player->mode, TMediaMode::Playing);
    EXPECT_EQ(Bar(), 0);
    EXPECT_TRUE(controller.Timer1.Enabled);
    EXPECT_FALSE(controller.PlayEnabled);
    // Still the one call from before: a loop does not leave full screen.
    EXPECT_EQ(leave_calls, 1);
    PlayTo(400);
    EXPECT_EQ(Bar(), 10);
}

TEST_F(VideoRig, EndInFullScreenLeavesItAndStops) {
    AddVideo(QStringLiteral("a.avi"), 2000);
    OpenVideo(QStringLiteral("a.avi"));
    full_screen = true;
    mode->EnteredFullScreen(controller);
    // The end makes the host leave full screen, and the host calls back into the mode while this
    // tick is still running. That call must not set the video playing again.
    PlayTo(2000);
    EXPECT_FALSE(full_screen);
    EXPECT_FALSE(controller.Timer1.Enabled);
    EXPECT_TRUE(controller.PlayEnabled);
    EXPECT_EQ(Bar(), 50);
    EXPECT_NE(player->mode, TMediaMode::Playing);
}

// The window gives the mode a host of its own: the panel, its layout and the end of full screen
// are asked of that host, never of the controller's.
TEST_F(VideoRig, AGivenHostIsTheOneTheVideoTalksTo) {
    struct Host : TVideoHost {
        void ShowVideoPanel() override { ++shown; }
        void LayoutVideo() override { ++laid_out; }
        void LeaveFullScreen() override { ++left; }
        int shown = 0, laid_out = 0, left = 0;
    } host;
    // Set before the video is opened, as opening already asks for the panel and its layout. The
    // mode keeps the address, so the host has to outlive its use.
    mode->SetHost(&host);
    AddVideo(QStringLiteral("a.avi"), 2000);
    OpenVideo(QStringLiteral("a.avi"));
    PlayTo(2000);
    EXPECT_EQ(host.shown, 1);
    EXPECT_EQ(host.laid_out, 1);
    EXPECT_EQ(host.left, 1);
    EXPECT_EQ(video_panel_shown, 0);
    EXPECT_EQ(leave_calls, 0);
    EXPECT_TRUE(controller.PlayEnabled);
}

TEST_F(VideoRig, PressingTheBarPausesOnlyDuringPlayback) {
    AddVideo(QStringLiteral("a.avi"), 10000);
    OpenVideo(QStringLiteral("a.avi"));
    PlayTo(2000);

    // While stopped, a press starts no drag, and the later move and release do not reach the
    // device: the position stays at 2000.
    controller.StopClick();
    controller.PositionPressed();
    EXPECT_FALSE(mode->Dragging);
    EXPECT_EQ(player->mode, TMediaMode::Stopped);
    controller.MovePosition(100);
    controller.PositionReleased();
    EXPECT_EQ(player->position_ms, 2000);
    EXPECT_EQ(player->mode, TMediaMode::Stopped);
    EXPECT_FALSE(controller.Timer1.Enabled);

    controller.PlayClick();  // from the start again
    PlayTo(2000);
    controller.PositionPressed();
    EXPECT_TRUE(mode->Dragging);
    // The device is held and the timer is off during a drag, so no tick can pull the bar away from
    // where the user moves it.
    EXPECT_EQ(player->mode, TMediaMode::Paused);
    EXPECT_FALSE(controller.Timer1.Enabled);
    controller.MovePosition(100);
    EXPECT_EQ(controller.SeSkinLabel2, QStringLiteral(" 100 帧"));
    controller.PositionReleased();
    EXPECT_FALSE(mode->Dragging);
    EXPECT_EQ(player->position_ms, 4000);  // frame 100 at 40 ms
    EXPECT_EQ(player->mode, TMediaMode::Playing);
    EXPECT_TRUE(controller.Timer1.Enabled);
    PlayTo(4400);
    EXPECT_EQ(Bar(), 110);
}

TEST_F(VideoRig, NextPriorFirstAndLastNearTheEnds) {
    AddVideo(QStringLiteral("a.avi"), 10000);  // step size 1000 ms
    enum Cmd { Next, Prior, First, Last };
    struct Case {
        const char* name;
        std::int32_t at_ms;
        Cmd cmd;
        std::int32_t want_ms;
        TMediaMode want_mode;
        bool timer_on;
    };
    // Near either end the step is cut short and the device halts there, but the timer stays on;
    // ending the run is left to the next tick. First is the exception and stops the timer itself.
    // Going back from exactly one step, 1000 - 1000 = 0, already counts as reaching the start.
    const Case cases[] = {
        {"next in the middle", 2000, Next, 3000, TMediaMode::Playing, true},
        {"next near the end stops at the end", 9500, Next, 10000, TMediaMode::Stopped, true},
        {"prior in the middle", 5000, Prior, 4000, TMediaMode::Playing, true},
        {"prior by exactly the step halts at 0", 1000, Prior, 0, TMediaMode::Stopped, true},
        {"prior near the start halts at 0", 500, Prior, 0, TMediaMode::Stopped, true},
        {"first stops", 3000, First, 0, TMediaMode::Stopped, false},
        {"last halts at the end", 3000, Last, 10000, TMediaMode::Stopped, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Opened anew for each case, so a halt or a stopped timer from the previous one does not
        // carry over.
        OpenVideo(QStringLiteral("a.avi"));
        PlayTo(k.at_ms);
        switch (k.cmd) {
            case Next:
                controller.NextClick();
                break;
            case Prior:
                controller.priorClick();
                break;
            case First:
                controller.FristClick();
                break;
            case Last:
                controller.lastClick();
                break;
        }
        EXPECT_EQ(player->position_ms, k.want_ms);
        EXPECT_EQ(player->mode, k.want_mode);
        // A reopened device would count in seconds again, so this has to hold after every command.
        EXPECT_TRUE(player->unit_ms);
        EXPECT_EQ(Bar(), k.want_ms / 40);
        EXPECT_EQ(controller.Timer1.Enabled, k.timer_on);
        EXPECT_EQ(controller.StopEnabled, k.timer_on);
        if (k.want_ms == 10000) {
            controller.Timer1Timer();  // at the end the next tick ends the run
            EXPECT_FALSE(controller.Timer1.Enabled);
            EXPECT_TRUE(controller.PlayEnabled);
            EXPECT_EQ(Bar(), 250);
        }
    }
    // Next at the very end seeks to the end again.
    OpenVideo(QStringLiteral("a.avi"));
    controller.lastClick();
    // Taken after the jump to the end, so it isolates what the following Next does: a seek without
    // reopening the file.
    const int opens = player->opens;
    controller.NextClick();
    EXPECT_EQ(player->position_ms, 10000);
    EXPECT_EQ(player->opens, opens);
}

TEST_F(VideoRig, FullScreenPlaysOnFromThePositionInMilliseconds) {
    AddVideo(QStringLiteral("a.avi"), 10000);
    OpenVideo(QStringLiteral("a.avi"));
    PlayTo(3000);
    int opens = player->opens;
    full_screen = true;
    mode->EnteredFullScreen(controller);
    // Entering full screen reopens the device, which puts it at 0 and back to seconds. The mode
    // has to set the unit first and then carry the position over; in seconds 3000 would end up
    // beyond the video and be cut to 10000.
    EXPECT_EQ(player->opens, opens + 1);
    EXPECT_TRUE(player->unit_ms);
    EXPECT_EQ(player->position_ms, 3000);
    EXPECT_EQ(player->mode, TMediaMode::Playing);
    EXPECT_TRUE(controller.Timer1.Enabled);
    PlayTo(5000);
    LeaveFullScreen();
    EXPECT_TRUE(player->unit_ms);
    EXPECT_EQ(player->position_ms, 5000);
    EXPECT_EQ(player->mode, TMediaMode::Playing);
    PlayTo(6000);
    EXPECT_EQ(Bar(), 150);

    // A stopped video stays stopped in and out of full screen.
    controller.StopClick();
    opens = player->opens;
    full_screen = true;
    mode->EnteredFullScreen(controller);
    LeaveFullScreen();
    EXPECT_EQ(player->mode, TMediaMode::Stopped);
    EXPECT_EQ(player->position_ms, 6000);
    EXPECT_FALSE(controller.Timer1.Enabled);
    // Nothing was playing, so there is nothing to carry over and the device is not reopened either
    // way.
    EXPECT_EQ(player->opens, opens);
}

TEST_F(VideoRig, AMediaErrorDuringPlaybackIsRaisedWithItsCause) {
    AddVideo(QStringLiteral("a.avi"), 10000);
    OpenVideo(QStringLiteral("a.avi"));
    PlayTo(1000);
    player->error = QStringLiteral("decoder gave up");
    try {
        // The error waits in the device until a tick collects it, and it leaves the tick as an
        // exception for the caller to handle.
        controller.Timer1Timer();
        ADD_FAILURE() << "no error";
    } catch (const MediaPlayerError& e) {
        // The message wraps the device's own words in a Chinese sentence, while the English text
        // is the cause alone.
        EXPECT_STREQ(e.what(), "视频出错（decoder gave up）");
        EXPECT_EQ(ErrorText(e, Language::English), "decoder gave up");
    }
    EXPECT_EQ(player->mode, TMediaMode::Stopped);
    // The video stays open after the error; just the playback is stopped.
    EXPECT_EQ(player->file, QStringLiteral("a.avi"));
}

// Parts of a second are dropped, so 45999 ms is still 45 seconds. The largest unit in use decides
// where the text begins, and the smaller ones follow even at zero. 3725000 ms is 3600 + 120 + 5
// seconds, and the last case is the largest 32-bit length.
TEST(TotalTimeText, EveryNumberStandsBeforeItsUnit) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {45000, "总时间45秒"},
        {45999, "总时间45秒"},
        {0, "总时间0秒"},
        {999, "总时间0秒"},
        {60000, "总时间1分0秒"},
        {61500, "总时间1分1秒"},
        {3599999, "总时间59分59秒"},
        {3600000, "总时间1小时0分0秒"},
        {3725000, "总时间1小时2分5秒"},
        {2147483647, "总时间596小时31分23秒"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(TotalTimeText(ms), QString::fromUtf8(text)) << ms;
}

}  // namespace
}  // namespace np
