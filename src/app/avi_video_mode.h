#pragma once

#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/media_player.h"
#include "app/video_mode.h"
#include "export/avi_info.h"

class QWidget;

namespace np {

// Reads the header values video mode needs from an AVI file.
using TAviInfoReader = std::function<AviInfo(const QString& file_name)>;
AviInfo ReadAviFileInfo(const QString& file_name);

// Status text for a media length: "总时间" then hours "小时", minutes "分" and seconds "秒",
// leaving out leading zero units (45 s → "总时间45秒", 61 s → "总时间1分1秒").
QString TotalTimeText(std::int32_t length_ms);

// Video mode over a media player: the AVI header gives the frame size and the frame length,
// which is the timer interval; the position bar counts frames (media position ÷ frame length).
class TAviVideoMode : public TVideoMode {
  public:
    // The largest frame side accepted; anything above is a damaged header.
    static constexpr std::int32_t kMaxVideoSide = 16384;

    explicit TAviVideoMode(std::unique_ptr<TMediaPlayer> player,
                           TAviInfoReader reader = ReadAviFileInfo);

    // TVideoMode. Open checks the header and opens the media before it changes anything, so a
    // file that fails leaves the video open before as it was.
    void Open(const QString& file_name) override;
    void Close() override;
    QSize VideoSize() const override { return size_; }
    QString StatusText() const override { return status_; }
    void EnteredFullScreen(TPlaybackController& c) override;
    void LeftFullScreen(TPlaybackController& c) override;

    // TPlaybackBranch
    void Play(TPlaybackController& c) override;
    void Tick(TPlaybackController& c) override;
    void PositionChanged(TPlaybackController& c) override;
    void Stop(TPlaybackController& c) override;
    void First(TPlaybackController& c) override;
    void Last(TPlaybackController& c) override;
    void Next(TPlaybackController& c) override;
    void Prior(TPlaybackController& c) override;
    void PositionPressed(TPlaybackController& c) override;
    void PositionReleased(TPlaybackController& c) override;
    void StepFrames(TPlaybackController& c, int frames) override;
    void Pause(TPlaybackController&) override;
    void Continue(TPlaybackController&) override;

    TMediaPlayer& Player() { return *player_; }
    const QString& FileName() const { return file_name_; }
    std::int32_t FrameLength() const { return frame_ms_; }
    std::int32_t BarMaximum() const { return bar_max_; }
    // True while the user holds the position bar during playback.
    bool Dragging = false;

  private:
    struct THeader {
        QSize size;
        std::int32_t frame_ms = 0;
    };
    THeader ReadHeader(const QString& file_name) const;
    // The header of the file and the length of the open media: frame length, bar maximum,
    // total time. The time unit is set to milliseconds first.
    void ReadAviInfo(const QString& file_name);
    // Opens the media again; the unit goes back to milliseconds, which an open resets.
    void Reopen();
    // Re-opens and plays on from where the media stands (full screen in and out).
    void Resume(TPlaybackController& c);
    std::int32_t Frames(std::int32_t ms) const;
    void Follow(TPlaybackController& c);

    std::unique_ptr<TMediaPlayer> player_;
    TAviInfoReader reader_;
    QString file_name_;
    QSize size_;
    std::int32_t frame_ms_ = 40;
    std::int32_t bar_max_ = 0;
    QString status_;
    // Set while the media opens: an open may run the event loop, and ticks must wait.
    bool busy_ = false;
};

// The video mode of the player window: Qt Multimedia playing into `video_panel`.
std::unique_ptr<TVideoMode> MakeAviVideoMode(QWidget* video_panel);

}  // namespace np
