#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QVideoWidget>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/errors.h"

class QAudioOutput;
class QMediaPlayer;
class QVBoxLayout;
class QWidget;

namespace np {

// The media device failed; what() carries the device's own reason.
class MediaPlayerError : public Error {
  public:
    explicit MediaPlayerError(const std::string& text) : Error(text) {}
    explicit MediaPlayerError(Msg id, std::vector<std::string> details = {})
        : Error(id, std::move(details)) {}
};

enum class TMediaMode { NotOpen, Stopped, Playing, Paused };

// The few operations of a media player that video mode relies on. Positions and lengths are in
// the player's time unit, which an open resets to the device's default; SetTimeFormatMs makes
// it milliseconds.
class TMediaPlayer {
  public:
    virtual ~TMediaPlayer() = default;

    // Opens a file at position 0, stopped, closing the open one first; a start position that
    // was set stays for the next play. Raises MediaPlayerError with the device's reason; then
    // the media open before stays open as it was.
    virtual void Open(const QString& file_name) = 0;
    virtual void Close() = 0;
    // Plays from the start position when one was set since the last play, else from the
    // current position. A start position serves one play only.
    virtual void Play() = 0;
    // Halts at the current position; the picture stays.
    virtual void Stop() = 0;
    // Pauses while playing, resumes while paused.
    virtual void Pause() = 0;
    // Moves forward by StepSize, at most to the end, and halts there.
    virtual void Step() = 0;
    // Moves to a position (clamped into the media) and halts there.
    virtual void Seek(std::int32_t position) = 0;
    virtual void SetStartPosition(std::int32_t position) = 0;
    virtual void SetTimeFormatMs() = 0;

    virtual QString FileName() const = 0;
    virtual TMediaMode Mode() const = 0;
    virtual std::int32_t Length() const = 0;
    virtual std::int32_t Position() const = 0;
    // A tenth of the length, fixed when the media is opened.
    virtual std::int32_t StepSize() const = 0;
    // The failure the device reported since the last call, in its words (empty where it gave
    // none), if any; clears it.
    virtual std::optional<QString> TakeError() = 0;
};

// The player over Qt Multimedia: a QMediaPlayer whose picture fills a QVideoWidget placed in
// the given panel and whose sound goes to the default output. Qt knows milliseconds only, so both
// time formats read the same.
class TQtMediaPlayer : public TMediaPlayer {
  public:
    // How long an open may take before it counts as failed.
    static constexpr int kOpenTimeoutMs = 10000;
    // How close the device's position must come to the clock's after a play from a new place,
    // and how long the clock stands in for it at most.
    static constexpr int kCatchUpToleranceMs = 120;
    static constexpr int kCatchUpLimitMs = 2000;

    // The panel must outlive the player.
    explicit TQtMediaPlayer(QWidget* video_panel);
    ~TQtMediaPlayer() override;

    void Open(const QString& file_name) override;
    void Close() override;
    void Play() override;
    void Stop() override;
    void Pause() override;
    void Step() override;
    void Seek(std::int32_t position) override;
    void SetStartPosition(std::int32_t position) override;
    void SetTimeFormatMs() override { time_format_ms_ = true; }

    QString FileName() const override { return file_name_; }
    TMediaMode Mode() const override;
    std::int32_t Length() const override { return length_; }
    std::int32_t Position() const override;
    std::int32_t StepSize() const override { return step_size_; }
    std::optional<QString> TakeError() override;

    // The picture of the open media, or null.
    QVideoWidget* VideoWidget() const { return video_.get(); }
    bool TimeFormatMs() const { return time_format_ms_; }

  private:
    struct TLoaded {
        std::unique_ptr<QVideoWidget> video;  // goes after the player that draws into it
        std::unique_ptr<QMediaPlayer> player;
    };
    // Loads a file into a fresh player and picture and waits until it is ready or has failed.
    TLoaded Load(const QString& file_name);
    void Rewind();
    // Stops at a position. The device follows in Sync, once the running command is over, so
    // that a command's seek-and-play reaches the pipeline as one move.
    void Halt(std::int32_t position);
    void ScheduleSync();
    void Sync();
    // The device has run to the end of the media (and has no move of ours pending).
    bool AtEnd() const;

    QWidget* panel_;
    QVBoxLayout* fill_ = nullptr;
    // The sound of the file, if it has any; on the default output device.
    std::unique_ptr<QAudioOutput> audio_;
    // The picture of the open media; it goes after the player that draws into it.
    std::unique_ptr<QVideoWidget> video_;
    std::unique_ptr<QMediaPlayer> player_;
    QString file_name_;
    TMediaMode mode_ = TMediaMode::NotOpen;
    std::int32_t length_ = 0;
    std::int32_t step_size_ = 0;
    // Where the player stands while it is not playing; the device's own position lags seeks.
    std::optional<std::int32_t> held_;
    // Where the device is to go at the next Sync.
    std::optional<std::int32_t> target_;
    bool sync_pending_ = false;
    // The device reported the end of the media since it was last moved.
    bool ended_ = false;
    // Where a play started from: until the device's position catches up with the clock from
    // there, the clock's position stands for it.
    mutable std::optional<std::int32_t> played_from_;
    QElapsedTimer play_clock_;
    std::optional<std::int32_t> start_;
    std::optional<QString> error_;
    bool time_format_ms_ = false;
};

}  // namespace np
