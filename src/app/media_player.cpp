#include "app/media_player.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>
#include <algorithm>
#include <cstdlib>

#include "core/checked.h"

namespace np {

TQtMediaPlayer::TQtMediaPlayer(QWidget* video_panel) {
    video_ = new QVideoWidget(video_panel);
    video_->setObjectName(QStringLiteral("VideoWidget"));
    video_->setAspectRatioMode(Qt::KeepAspectRatio);
    video_->setAttribute(Qt::WA_StyledBackground);
    video_->setStyleSheet(QStringLiteral("background: black;"));
    auto* fill = qobject_cast<QVBoxLayout*>(video_panel->layout());
    if (!fill) {
        fill = new QVBoxLayout(video_panel);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->setSpacing(0);
    }
    fill->addWidget(video_);
}

TQtMediaPlayer::~TQtMediaPlayer() {
    Close();
}

std::unique_ptr<QMediaPlayer> TQtMediaPlayer::Load(const QString& file_name) {
    if (!QFileInfo(file_name).isFile())
        throw MediaPlayerError("Cannot open '" + file_name.toStdString() + "': no such file");
    auto player = std::make_unique<QMediaPlayer>();
    QEventLoop loop;
    QString failure;
    bool timed_out = false;
    const auto settled = [](QMediaPlayer::MediaStatus s) {
        return s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia ||
               s == QMediaPlayer::InvalidMedia || s == QMediaPlayer::EndOfMedia;
    };
    QObject::connect(player.get(), &QMediaPlayer::mediaStatusChanged, &loop,
                     [&](QMediaPlayer::MediaStatus s) {
                         if (settled(s)) loop.quit();
                     });
    QObject::connect(player.get(), &QMediaPlayer::errorOccurred, &loop,
                     [&](QMediaPlayer::Error, const QString& text) {
                         failure = text.isEmpty() ? QStringLiteral("media error") : text;
                         loop.quit();
                     });
    QTimer::singleShot(kOpenTimeoutMs, &loop, [&] {
        timed_out = true;
        loop.quit();
    });
    player->setSource(QUrl::fromLocalFile(file_name));
    // User input waits until the open is decided; timers and the device's own events run.
    if (failure.isEmpty() && !settled(player->mediaStatus()))
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    player->disconnect(&loop);

    if (failure.isEmpty() && player->error() != QMediaPlayer::NoError)
        failure = player->errorString();
    if (failure.isEmpty() && player->mediaStatus() == QMediaPlayer::InvalidMedia)
        failure = QStringLiteral("the media cannot be played");
    if (failure.isEmpty() && timed_out) failure = QStringLiteral("the media did not open in time");
    if (failure.isEmpty() && player->duration() <= 0)
        failure = QStringLiteral("the media has no known length");
    if (!failure.isEmpty())
        throw MediaPlayerError("Cannot play '" + file_name.toStdString() +
                               "': " + failure.toStdString());
    return player;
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
    std::unique_ptr<QMediaPlayer> fresh = Load(file_name);
    const std::int32_t length = RangeChecked(fresh->duration());
    const std::optional<std::int32_t> start = start_;
    Close();
    start_ = start;
    player_ = std::move(fresh);
    player_->setVideoOutput(video_.data());
    QObject::connect(player_.get(), &QMediaPlayer::errorOccurred, player_.get(),
                     [this](QMediaPlayer::Error, const QString& text) {
                         error_ = text.isEmpty() ? QStringLiteral("media error") : text;
                     });
    file_name_ = file_name;
    length_ = length;
    step_size_ = length / 10;
    Rewind();
}

void TQtMediaPlayer::Rewind() {
    if (player_->playbackState() == QMediaPlayer::PlayingState) player_->pause();
    player_->setPosition(0);
    held_ = 0;
    mode_ = TMediaMode::Stopped;
    time_format_ms_ = false;
}

void TQtMediaPlayer::Close() {
    player_.reset();
    file_name_.clear();
    mode_ = TMediaMode::NotOpen;
    length_ = step_size_ = 0;
    held_.reset();
    played_from_.reset();
    start_.reset();
    error_.reset();
    if (video_) video_->update();
}

bool TQtMediaPlayer::AtEnd() const {
    return player_->mediaStatus() == QMediaPlayer::EndOfMedia;
}

TMediaMode TQtMediaPlayer::Mode() const {
    if (mode_ == TMediaMode::Playing && (AtEnd() || error_)) return TMediaMode::Stopped;
    return mode_;
}

std::int32_t TQtMediaPlayer::Position() const {
    if (!player_) return 0;
    if (held_) return *held_;
    if (AtEnd()) return length_;
    const qint64 device = player_->position();
    if (played_from_) {
        // A seek reaches the pipeline a little later than the call returns.
        const qint64 clock = *played_from_ + play_clock_.elapsed();
        if (std::abs(device - clock) > kCatchUpToleranceMs &&
            play_clock_.elapsed() < kCatchUpLimitMs)
            return std::int32_t(std::clamp<qint64>(clock, 0, length_));
        played_from_.reset();
    }
    return std::int32_t(std::clamp<qint64>(device, 0, length_));
}

void TQtMediaPlayer::Play() {
    if (!player_) throw MediaPlayerError("No media is open");
    const std::int32_t from = start_ ? std::min(*start_, length_) : Position();
    start_.reset();
    if (from >= length_) {
        // Nothing is left to play: stay at the end.
        Seek(length_);
        return;
    }
    played_from_.reset();
    if (from != player_->position() || AtEnd()) {
        player_->setPosition(from);
        played_from_ = from;
        play_clock_.start();
    }
    player_->play();
    held_.reset();
    mode_ = TMediaMode::Playing;
}

void TQtMediaPlayer::Stop() {
    if (!player_) return;
    held_ = Position();
    if (player_->playbackState() == QMediaPlayer::PlayingState) player_->pause();
    mode_ = TMediaMode::Stopped;
}

void TQtMediaPlayer::Pause() {
    if (!player_) return;
    if (Mode() == TMediaMode::Playing) {
        held_ = Position();
        player_->pause();
        mode_ = TMediaMode::Paused;
    } else if (mode_ == TMediaMode::Paused) {
        held_.reset();
        player_->play();
        mode_ = TMediaMode::Playing;
    }
}

void TQtMediaPlayer::Step() {
    if (!player_) return;
    Seek(std::int32_t(std::min<std::int64_t>(std::int64_t(Position()) + step_size_, length_)));
}

void TQtMediaPlayer::Seek(std::int32_t position) {
    if (!player_) throw MediaPlayerError("No media is open");
    position = std::clamp(position, 0, length_);
    if (player_->playbackState() == QMediaPlayer::PlayingState) player_->pause();
    player_->setPosition(position);
    held_ = position;
    mode_ = TMediaMode::Stopped;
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
