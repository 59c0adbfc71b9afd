#include "app/media_player.h"

#include <QAudioOutput>
#include <QEventLoop>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "core/checked.h"

namespace np {

TQtMediaPlayer::TQtMediaPlayer(QWidget* video_panel)
    : panel_(video_panel), audio_(std::make_unique<QAudioOutput>()) {
    fill_ = qobject_cast<QVBoxLayout*>(video_panel->layout());
    if (!fill_) {
        fill_ = new QVBoxLayout(video_panel);
        fill_->setContentsMargins(0, 0, 0, 0);
        fill_->setSpacing(0);
    }
}

TQtMediaPlayer::~TQtMediaPlayer() {
    Close();
}

TQtMediaPlayer::TLoaded TQtMediaPlayer::Load(const QString& file_name) {
    if (!QFileInfo(file_name).isFile())
        throw MediaPlayerError(Msg::MediaNoSuchFile, {file_name.toStdString()});
    // Each media gets its own picture, so that the open one plays on while this one loads.
    // Both outputs go in before the source: given to a loaded pipeline, they can stall it.
    TLoaded loaded;
    loaded.video = std::make_unique<QVideoWidget>(panel_);
    loaded.video->hide();
    loaded.video->setObjectName(QStringLiteral("VideoWidget"));
    loaded.video->setAspectRatioMode(Qt::KeepAspectRatio);
    loaded.video->setAttribute(Qt::WA_StyledBackground);
    loaded.video->setStyleSheet(QStringLiteral("background: black;"));
    loaded.player = std::make_unique<QMediaPlayer>();
    QMediaPlayer* player = loaded.player.get();
    player->setAudioOutput(audio_.get());
    player->setVideoOutput(loaded.video.get());
    QEventLoop loop;
    // Why the open failed: the device's own words where it gave some, else ours.
    std::optional<Msg> failure;
    QString reason;
    bool timed_out = false;
    const auto settled = [](QMediaPlayer::MediaStatus s) {
        return s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia ||
               s == QMediaPlayer::InvalidMedia || s == QMediaPlayer::EndOfMedia;
    };
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, &loop,
                     [&](QMediaPlayer::MediaStatus s) {
                         if (settled(s)) loop.quit();
                     });
    QObject::connect(player, &QMediaPlayer::errorOccurred, &loop,
                     [&](QMediaPlayer::Error, const QString& text) {
                         failure = text.isEmpty() ? Msg::MediaError : Msg::MediaCannotPlay;
                         reason = text;
                         loop.quit();
                     });
    QTimer::singleShot(kOpenTimeoutMs, &loop, [&] {
        timed_out = true;
        loop.quit();
    });
    player->setSource(QUrl::fromLocalFile(file_name));
    // User input waits until the open is decided; timers and the device's own events run.
    if (!failure && !settled(player->mediaStatus()))
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    player->disconnect(&loop);

    if (!failure && player->error() != QMediaPlayer::NoError) {
        reason = player->errorString();
        failure = reason.isEmpty() ? Msg::MediaError : Msg::MediaCannotPlay;
    }
    if (!failure && player->mediaStatus() == QMediaPlayer::InvalidMedia) failure = Msg::MediaInvalid;
    if (!failure && timed_out) failure = Msg::MediaOpenTimeout;
    if (!failure && player->duration() <= 0) failure = Msg::MediaNoLength;
    if (failure == Msg::MediaCannotPlay)
        throw MediaPlayerError(*failure, {file_name.toStdString(), reason.toStdString()});
    if (failure) throw MediaPlayerError(*failure, {file_name.toStdString()});
    return loaded;
}

void TQtMediaPlayer::Open(const QString& file_name) {
    // Opening the file that is open again only rewinds: reloading would flash the picture and
    // cost a pipeline start on every re-open the commands make.
    if (player_ && file_name == file_name_ && !error_ &&
        player_->error() == QMediaPlayer::NoError &&
        player_->mediaStatus() != QMediaPlayer::InvalidMedia) {
        Rewind();
        return;
    }
    TLoaded fresh = Load(file_name);
    const std::int32_t length = RangeChecked(fresh.player->duration());
    const std::optional<std::int32_t> start = start_;
    Close();
    start_ = start;
    player_ = std::move(fresh.player);
    video_ = std::move(fresh.video);
    fill_->addWidget(video_.get());
    video_->show();
    QObject::connect(player_.get(), &QMediaPlayer::errorOccurred, player_.get(),
                     [this](QMediaPlayer::Error, const QString& text) {
                         error_ = text;
                     });
    QObject::connect(player_.get(), &QMediaPlayer::mediaStatusChanged, player_.get(),
                     [this](QMediaPlayer::MediaStatus status) {
                         if (status == QMediaPlayer::EndOfMedia) ended_ = true;
                     });
    file_name_ = file_name;
    length_ = length;
    step_size_ = length / 10;
    Rewind();
}

void TQtMediaPlayer::Rewind() {
    Halt(0);
    time_format_ms_ = false;
}

void TQtMediaPlayer::Close() {
    player_.reset();
    video_.reset();  // the panel shows black
    file_name_.clear();
    mode_ = TMediaMode::NotOpen;
    length_ = step_size_ = 0;
    held_.reset();
    target_.reset();
    sync_pending_ = false;  // a pending sync went with the player
    ended_ = false;
    played_from_.reset();
    start_.reset();
    error_.reset();
}

bool TQtMediaPlayer::AtEnd() const {
    return ended_ && !sync_pending_;
}

TMediaMode TQtMediaPlayer::Mode() const {
    if (mode_ == TMediaMode::Playing && (AtEnd() || error_)) return TMediaMode::Stopped;
    return mode_;
}

std::int32_t TQtMediaPlayer::Position() const {
    if (!player_) return 0;
    if (mode_ != TMediaMode::Playing) return held_.value_or(0);
    if (played_from_) {
        // The pipeline takes a while to report a new place; the clock from there stands in.
        const qint64 clock = *played_from_ + play_clock_.elapsed();
        const bool caught_up =
            !sync_pending_ && std::abs(player_->position() - clock) <= kCatchUpToleranceMs;
        if (!caught_up && play_clock_.elapsed() < kCatchUpLimitMs)
            return std::int32_t(std::clamp<qint64>(clock, 0, length_));
        played_from_.reset();
    }
    if (AtEnd()) return length_;
    return std::int32_t(std::clamp<qint64>(player_->position(), 0, length_));
}

void TQtMediaPlayer::Halt(std::int32_t position) {
    held_ = std::clamp(position, 0, length_);
    target_ = held_;
    played_from_.reset();
    mode_ = TMediaMode::Stopped;
    ScheduleSync();
}

void TQtMediaPlayer::ScheduleSync() {
    if (sync_pending_) return;
    sync_pending_ = true;
    QTimer::singleShot(0, player_.get(), [this] { Sync(); });
}

void TQtMediaPlayer::Sync() {
    sync_pending_ = false;
    if (!player_) return;
    // Seeks are cheap while the pipeline plays or rests, and block while a pause or another
    // seek settles; so seek before pausing, and play before seeking.
    const bool playing = player_->playbackState() == QMediaPlayer::PlayingState;
    const std::optional<std::int32_t> target = std::exchange(target_, std::nullopt);
    if (mode_ == TMediaMode::Playing) {
        // At the end of the media the device starts again at 0 by itself; a device that stands
        // where it is to play from is not moved (a seek on a pipeline that is still starting
        // can stall it).
        const bool at_end = player_->mediaStatus() == QMediaPlayer::EndOfMedia;
        const bool moves = target && (at_end ? *target != 0 : *target != player_->position());
        ended_ = false;
        if (!playing) player_->play();
        if (moves) player_->setPosition(*target);
    } else {
        if (target && *target != player_->position()) {
            ended_ = false;
            player_->setPosition(*target);
        }
        if (playing) player_->pause();
    }
}

void TQtMediaPlayer::Play() {
    if (!player_) throw MediaPlayerError(Msg::MediaNotOpen);
    const bool from_start = start_.has_value();
    const std::int32_t from = from_start ? std::min(*start_, length_) : Position();
    start_.reset();
    if (from >= length_) {
        Halt(length_);  // nothing is left to play: stay at the end
        return;
    }
    // Going on from where the device stands needs no seek.
    const bool resumes =
        !target_ && player_->mediaStatus() != QMediaPlayer::EndOfMedia &&
        ((mode_ == TMediaMode::Playing && !from_start) || from == player_->position());
    mode_ = TMediaMode::Playing;
    held_.reset();
    if (!resumes) {
        target_ = from;
        played_from_ = from;
        play_clock_.start();
    }
    ScheduleSync();
}

void TQtMediaPlayer::Stop() {
    if (!player_) return;
    Halt(Position());
}

void TQtMediaPlayer::Pause() {
    if (!player_) return;
    if (Mode() == TMediaMode::Playing) {
        Halt(Position());
        mode_ = TMediaMode::Paused;
    } else if (mode_ == TMediaMode::Paused) {
        // Resumes where the pause left off.
        start_ = held_;
        Play();
    }
}

void TQtMediaPlayer::Step() {
    if (!player_) return;
    Seek(std::int32_t(std::min<std::int64_t>(std::int64_t(Position()) + step_size_, length_)));
}

void TQtMediaPlayer::Seek(std::int32_t position) {
    if (!player_) throw MediaPlayerError(Msg::MediaNotOpen);
    Halt(position);
}

void TQtMediaPlayer::SetStartPosition(std::int32_t position) {
    start_ = std::max(position, 0);
}

std::optional<QString> TQtMediaPlayer::TakeError() {
    std::optional<QString> e = std::move(error_);
    error_.reset();
    return e;
}

}  // namespace np
