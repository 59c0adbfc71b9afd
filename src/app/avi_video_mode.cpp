/*
 * Plays an AVI file through a media player and converts between media time in milliseconds and
 * frames on the position bar. Open checks the header and opens the media, then takes from both the
 * frame length, bar maximum and status text; Play reads these again, sets the bar's range and
 * starts the timer. While the video runs, Tick moves the bar and handles errors, looping and the
 * end. First, Last, Next, Prior and StepFrames move the media and then call Follow, so the bar
 * shows the player's own position. Play must come after Open, whose file name and opened media it
 * uses.
 */
#include "app/avi_video_mode.h"

#include <QFile>
#include <algorithm>

#include "core/checked.h"
#include "core/errors.h"
#include "core/ui_text.h"
#include "export/avi_writer.h"

namespace np {

namespace {

// Marks the mode busy for the length of a command and restores the mark after it.
class TBusy {
  public:
    explicit TBusy(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~TBusy() { flag_ = was_; }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

  private:
    bool& flag_;
    // Holds the earlier mark because marks nest: Play is busy when it calls Reopen, and the end of
    // Reopen must not let ticks in before Play is done.
    bool was_;
};

}  // namespace

AviInfo ReadAviFileInfo(const QString& file_name) {
    return ReadAviInfo(QFile::encodeName(file_name).toStdString());
}

// A negative length counts as zero. Once there are hours the minutes are shown even when zero:
// 3605000 ms gives 1 hour, 0 minutes and 5 seconds.
QString TotalTimeText(std::int32_t length_ms) {
    const std::int32_t l = std::max(length_ms, 0);
    const std::int32_t h = l / 3600000;
    const std::int32_t m = l % 3600000 / 60000;
    const std::int32_t s = l % 60000 / 1000;
    QString time;
    if (h > 0) time += UiText(Msg::VideoHours).arg(h);
    if (h > 0 || m > 0) time += UiText(Msg::VideoMinutes).arg(m);
    time += UiText(Msg::VideoSeconds).arg(s);
    return UiText(Msg::VideoTotalTime).arg(time);
}

TAviVideoMode::TAviVideoMode(std::unique_ptr<TMediaPlayer> player, TAviInfoReader reader)
    : player_(std::move(player)), reader_(std::move(reader)) {}

// Changes no member, so Open can use it as a trial before it touches the player. A library error
// from the reader is thrown again as a FileError that carries its message.
TAviVideoMode::THeader TAviVideoMode::ReadHeader(const QString& file_name) const {
    AviInfo info;
    try {
        info = reader_(file_name);
    } catch (const Error& e) {
        throw FileError(Msg::AviHeaderUnreadable, {e.what()}, 0);
    }
    THeader header;
    header.frame_ms = AviFrameIntervalMs(info);
    if (info.dwWidth == 0 || info.dwHeight == 0) throw CorruptDataError(Msg::AviNoFrameSize);
    // Compared as unsigned before the casts to int below, where a width such as 4294967295 would
    // turn negative and pass as small.
    if (info.dwWidth > std::uint32_t(kMaxVideoSide) || info.dwHeight > std::uint32_t(kMaxVideoSide))
        throw CorruptDataError(Msg::AviFrameSizeTooLarge,
                               {std::to_string(info.dwWidth), std::to_string(info.dwHeight)});
    header.size = QSize(int(info.dwWidth), int(info.dwHeight));
    return header;
}

void TAviVideoMode::ReadAviInfo(const QString& file_name) {
    // Read first: if the header throws, the size, frame length, bar maximum and status keep their
    // values.
    const THeader header = ReadHeader(file_name);
    player_->SetTimeFormatMs();
    const std::int32_t length = player_->Length();
    size_ = header.size;
    frame_ms_ = header.frame_ms;
    // With 40 ms frames, a length of 1000 ms gives a bar maximum of 25.
    bar_max_ = RoundHalfEven(double(length) / double(frame_ms_));
    status_ = TotalTimeText(length);
}

void TAviVideoMode::Reopen() {
    TBusy busy(busy_);
    player_->Open(file_name_);
    player_->SetTimeFormatMs();
}

// Whole frames only, negative times count as 0: at 40 ms a frame, 79 ms is still frame 1 and 80 ms
// is frame 2.
std::int32_t TAviVideoMode::Frames(std::int32_t ms) const {
    return std::max(ms, 0) / frame_ms_;
}

void TAviVideoMode::Follow(TPlaybackController& c) {
    c.MovePosition(Frames(player_->Position()));
}

// ---- TVideoMode -----------------------------------------------------------------------------

void TAviVideoMode::Open(const QString& file_name) {
    TBusy busy(busy_);
    ReadHeader(file_name);  // a header that fails changes nothing
    player_->Open(file_name);
    file_name_ = file_name;
    Dragging = false;
    ReadAviInfo(file_name);
}

void TAviVideoMode::Close() {
    player_->Close();
    file_name_.clear();
    Dragging = false;
}

void TAviVideoMode::Resume(TPlaybackController& c) {
    // A stopped or paused video stays so, as a show does.
    if (!c.StopEnabled || c.Paused) return;
    // The position has to be read while the old media is still open, before Reopen replaces it.
    player_->SetStartPosition(player_->Position());
    Reopen();
    player_->Play();
    c.SetTimerEnabled(true);
}

void TAviVideoMode::EnteredFullScreen(TPlaybackController& c) {
    Resume(c);
}

void TAviVideoMode::LeftFullScreen(TPlaybackController& c) {
    Resume(c);
}

// ---- commands -------------------------------------------------------------------------------

void TAviVideoMode::Play(TPlaybackController& c) {
    TBusy busy(busy_);
    // Comes before the timer and bar are set up, as both take their values from it.
    ReadAviInfo(file_name_);
    c.SetTimerInterval(frame_ms_);
    HostOf(c).ShowVideoPanel();
    HostOf(c).LayoutVideo();
    Reopen();
    player_->Play();
    c.SeSkinTrackBar1.SetMin(0);
    c.SeSkinTrackBar1.SetMax(bar_max_);
    c.MovePosition(0);
    c.SetTimerEnabled(true);
}

void TAviVideoMode::Tick(TPlaybackController& c) {
    if (busy_) return;
    if (std::optional<QString> failure = player_->TakeError()) {
        player_->Stop();
        // An empty text still means a failure, but one without details, so it gets the general
        // message.
        if (failure->isEmpty()) throw MediaPlayerError(Msg::MediaPlaybackError);
        throw MediaPlayerError(Msg::MediaPlaybackFailed, {failure->toStdString()});
    }
    const std::int32_t position = player_->Position();
    if (position < player_->Length()) {
        c.MovePosition(Frames(position));
    } else if (c.LoopMode) {
        player_->Seek(0);
        c.MovePosition(0);
        player_->Play();
    } else {
        // The end is set from the bar's maximum because Frames drops part frames: with 40 ms
        // frames, a length of 1030 ms has maximum 26, while Frames gives 25.
        c.MovePosition(c.SeSkinTrackBar1.Max());
        c.SetTimerEnabled(false);
        HostOf(c).LeaveFullScreen();
        c.EndPlayback();
    }
}

void TAviVideoMode::PositionChanged(TPlaybackController& c) {
    c.SeSkinLabel2 = UiText(Msg::PositionFrame).arg(c.SeSkinTrackBar1.Position());
}

void TAviVideoMode::Stop(TPlaybackController&) {
    player_->Stop();
}

void TAviVideoMode::First(TPlaybackController& c) {
    player_->Seek(0);
    Follow(c);
    c.StopClick();
}

void TAviVideoMode::Last(TPlaybackController& c) {
    player_->Seek(player_->Length());
    Follow(c);
}

// Before the end, it steps, keeps the new position as the start and plays on in reopened media. At
// the end it only seeks to the length.
void TAviVideoMode::Next(TPlaybackController& c) {
    if (player_->Position() < player_->Length()) {
        player_->Step();
        player_->SetStartPosition(player_->Position());
        Reopen();
        player_->Play();
    } else {
        player_->Seek(player_->Length());
    }
    Follow(c);
}

void TAviVideoMode::Prior(TPlaybackController& c) {
    // At position 100 with a step of 40 it goes back to 60 and plays on; at position 40 the result
    // is 0 and the first branch is taken.
    const std::int32_t back = CheckedSub(player_->Position(), player_->StepSize());
    if (back <= 0) {
        player_->Seek(0);  // halts at the start; the timer runs on
    } else {
        player_->Seek(back);
        player_->SetStartPosition(player_->Position());
        player_->Play();
    }
    Follow(c);
}

void TAviVideoMode::PositionPressed(TPlaybackController& c) {
    if (!c.StopEnabled || c.Paused) return;
    c.SetTimerEnabled(false);
    player_->Pause();
    Dragging = true;
}

void TAviVideoMode::PositionReleased(TPlaybackController& c) {
    // Dragging is set only by a press during running playback, so letting go of the bar of a
    // stopped or paused video seeks nothing and starts nothing.
    if (!Dragging) return;
    // The inverse of Frames: bar position 25 at 40 ms a frame seeks to 1000 ms.
    player_->Seek(CheckedMul(c.SeSkinTrackBar1.Position(), frame_ms_));
    player_->SetStartPosition(player_->Position());
    player_->Play();
    Dragging = false;
    c.SetTimerEnabled(true);
}

void TAviVideoMode::StepFrames(TPlaybackController& c, int frames) {
    // Summed in 64 bits so that a large step cannot overflow before the clamp. From 100 ms, -5
    // frames of 40 ms give -100, which becomes 0.
    const std::int64_t to = std::int64_t(player_->Position()) + std::int64_t(frames) * frame_ms_;
    player_->Seek(std::int32_t(std::clamp<std::int64_t>(to, 0, player_->Length())));
    Follow(c);
}

void TAviVideoMode::Pause(TPlaybackController&) {
    player_->Stop();
}

void TAviVideoMode::Continue(TPlaybackController&) {
    // Pause stops the player, so the place to go on from is handed over before the media is opened
    // again.
    player_->SetStartPosition(player_->Position());
    Reopen();
    player_->Play();
}

std::unique_ptr<TVideoMode> MakeAviVideoMode(QWidget* video_panel) {
    return std::make_unique<TAviVideoMode>(std::make_unique<TQtMediaPlayer>(video_panel));
}

}  // namespace np
