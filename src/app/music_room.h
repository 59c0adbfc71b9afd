#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/elided_widgets.h"
#include "app/show_timekeeper.h"

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QWidget;

namespace np {

class TAudioPlayer;
class TMusicClock;
class TPlaybackController;

// Why the music is silent while the show plays.
enum class TMusicMute { None, Multiplier, Interval };

// The show's music in the window: 文件 › 打开音乐…, 控制 › 音乐 and 音乐偏移…, a status panel,
// and the sound itself. While the music sounds the show follows the position being heard;
// at another multiplier or interval it is silent and the timer's steps rule.
class TMusicRoom : public QObject, public TShowTimekeeper {
    Q_OBJECT
  public:
    TMusicRoom(QWidget* window, QMenu* file_menu, QAction* open_item, QMenu* control_menu,
               QWidget* status_bar);
    ~TMusicRoom() override;

    // The open show changed: its file, empty for none or a video. Its music is looked for
    // beside it.
    void ShowChanged(const QString& show_file);
    // Music for the open show instead of the one found; false (the status says why) when it
    // cannot be played.
    bool ChooseMusic(const QString& music_file);
    void OpenMusicClick();
    void SetMusicOn(bool on);
    bool MusicOn() const { return music_on_; }
    void ChooseOffsetClick();
    void SetOffsetMs(int ms);  // clamped into −1000 … +1000
    int OffsetMs() const { return offset_ms_; }

    // The controller's state changed: the sound starts, stops or mutes with it.
    void PlaybackChanged(const TPlaybackController& c);
    // The window timer's period for frames `interval_ms` apart: while the music rules, the
    // timer looks at it more often than frames change.
    int TickInterval(int interval_ms) const;

    // The music that goes with the open show; empty when none.
    const QString& MusicFile() const { return music_file_; }
    // The music file could be opened.
    bool HasMusic() const { return loaded_; }
    bool Sounding() const { return sounding_; }
    TMusicMute Mute() const { return mute_; }
    QString StatusText() const;
    // Null until music was first loaded.
    TAudioPlayer* Player() const { return player_.get(); }

    // TShowTimekeeper
    void Started(int position, int interval_ms) override;
    void Moved(int position) override;
    std::optional<int> DuePosition() override;

    QAction* OpenMusicItem = nullptr;
    QAction* MusicItem = nullptr;
    QAction* OffsetItem = nullptr;
    TElidedLabel* StatusPanel = nullptr;
    // Test seams: replace the file dialog and the offset dialog.
    std::function<std::optional<QString>()> MusicDialogHook;
    std::function<std::optional<int>(int current)> OffsetDialogHook;
    // The sound device; made on first need ("" is the default sink).
    std::string Device;

  private:
    // Loads `file` into the player; false with the reason in the status when it cannot.
    bool Load(const QString& file);
    void Unload();
    void Update();
    void StartSound(int position);
    void StopSound();
    // Where position `position` (1-based) begins in the show.
    double ShowSeconds(int position) const;
    void ShowStatus();

    QWidget* window_;
    std::unique_ptr<TAudioPlayer> player_;
    std::unique_ptr<TMusicClock> clock_;  // over player_
    QTimer* refresh_ = nullptr;           // the player's errors reach the status panel
    QString show_file_;
    QString music_file_;
    QString music_name_;
    QString description_;  // the decoder's words on the format
    QString problem_;      // why the music cannot be played; empty when it can
    bool loaded_ = false;
    bool music_on_ = true;
    int offset_ms_ = 0;
    // The run: the interval Play started with is the one the music is in step with.
    bool run_ = false;
    bool stopped_ = false;
    bool timer_on_ = false;
    int interval_ms_ = 40;
    int position_ = 1;
    TMusicMute mute_ = TMusicMute::None;
    bool sounding_ = false;
};

}  // namespace np
