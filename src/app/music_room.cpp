#include "app/music_room.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "app/elided_widgets.h"
#include "app/file_dialogs.h"
#include "app/playback_controller.h"
#include "app/player_memory.h"
#include "audio/audio_decoder.h"
#include "audio/audio_player.h"
#include "audio/frame_clock.h"
#include "audio/show_music.h"
#include "core/errors.h"
#include "core/ui_text.h"

namespace np {
namespace {

// How often the timer looks at the heard position while the music rules.
constexpr int kClockTickMs = 5;

std::string Native(const QString& file) {
    return QFile::encodeName(file).toStdString();
}

QString ErrorSentence(const std::exception& e) {
    if (const auto* error = dynamic_cast<const Error*>(&e))
        return QString::fromStdString(error->Text(Language::Chinese));
    return QString::fromStdString(e.what());
}

}  // namespace

TMusicRoom::TMusicRoom(QWidget* window, QMenu* file_menu, QAction* open_item, QMenu* control_menu,
                       QWidget* status_bar)
    : QObject(window), window_(window) {
    OpenMusicItem = new QAction(UiText(Msg::MenuOpenMusic), file_menu);
    const QList<QAction*> items = file_menu->actions();
    const qsizetype at = items.indexOf(open_item);
    file_menu->insertAction(at >= 0 && at + 1 < items.size() ? items[at + 1] : nullptr,
                            OpenMusicItem);
    connect(OpenMusicItem, &QAction::triggered, this, &TMusicRoom::OpenMusicClick);

    control_menu->addSeparator();
    MusicItem = control_menu->addAction(UiText(Msg::MenuMusic));
    MusicItem->setCheckable(true);
    MusicItem->setChecked(music_on_);
    connect(MusicItem, &QAction::toggled, this, &TMusicRoom::SetMusicOn);
    OffsetItem = control_menu->addAction(UiText(Msg::MenuAudioOffset));
    connect(OffsetItem, &QAction::triggered, this, &TMusicRoom::ChooseOffsetClick);

    StatusPanel = new TElidedLabel(status_bar);
    StatusPanel->setObjectName(QStringLiteral("MusicStatusPanel"));
    if (QLayout* panels = status_bar->layout()) panels->addWidget(StatusPanel);
    refresh_ = new QTimer(this);
    refresh_->setInterval(500);
    connect(refresh_, &QTimer::timeout, this, [this] { ShowStatus(); });
    ShowStatus();
}

TMusicRoom::~TMusicRoom() {
    if (player_) player_->Stop();
}

// ---- which music ----------------------------------------------------------------------------

void TMusicRoom::ShowChanged(const QString& show_file) {
    if (show_file == show_file_) return;
    show_file_ = show_file;
    Unload();
    if (!show_file.isEmpty()) {
        if (const std::optional<std::string> found = FindShowMusic(Native(show_file)))
            Load(QFile::decodeName(QByteArray::fromStdString(*found)));
    }
    ShowStatus();
}

bool TMusicRoom::ChooseMusic(const QString& music_file) {
    Unload();
    const bool ok = Load(music_file);
    ShowStatus();
    return ok;
}

void TMusicRoom::OpenMusicClick() {
    std::optional<QString> name;
    if (MusicDialogHook) {
        name = MusicDialogHook();
    } else {
        QFileDialog dialog(window_, UiText(Msg::MenuOpenMusic));
        dialog.setObjectName(QStringLiteral("OpenMusicDialog"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(UiText(Msg::OpenMusicFilter));
        PrepareFileDialog(dialog);
        dialog.setLabelText(QFileDialog::Accept, UiText(Msg::FileDialogOpen));
        if (!show_file_.isEmpty()) dialog.setDirectory(QFileInfo(show_file_).absolutePath());
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            name = dialog.selectedFiles().front();
    }
    if (name) ChooseMusic(*name);
}

bool TMusicRoom::Load(const QString& file) {
    music_file_ = file;
    music_name_ = QFileInfo(file).fileName();
    problem_.clear();
    try {
        std::unique_ptr<TAudioDecoder> decoder = TAudioDecoder::Open(Native(file));
        if (!player_) {
            player_ = std::make_unique<TAudioPlayer>(Device);
            clock_ = std::make_unique<TMusicClock>(*player_, offset_ms_);
        }
        description_ = QString::fromStdString(decoder->Describe());
        player_->Load(std::move(decoder));
        loaded_ = true;
    } catch (const std::exception& e) {
        // The show plays on in silence; the status panel says why.
        problem_ = ErrorSentence(e);
        loaded_ = false;
    }
    Update();
    return loaded_;
}

void TMusicRoom::Unload() {
    StopSound();
    if (player_ && loaded_) player_->Load(nullptr);
    loaded_ = false;
    music_file_.clear();
    music_name_.clear();
    problem_.clear();
    description_.clear();
}

void TMusicRoom::SetMusicOn(bool on) {
    if (MusicItem->isChecked() != on) MusicItem->setChecked(on);  // toggles back here
    if (music_on_ == on) return;
    music_on_ = on;
    Update();
    ShowStatus();
}

void TMusicRoom::ChooseOffsetClick() {
    std::optional<int> ms;
    if (OffsetDialogHook) {
        ms = OffsetDialogHook(offset_ms_);
    } else {
        bool ok = false;
        const int value = QInputDialog::getInt(window_, UiText(Msg::MenuAudioOffset),
                                               UiText(Msg::AudioOffsetPrompt), offset_ms_,
                                               kMinAudioOffsetMs, kMaxAudioOffsetMs, 10, &ok);
        if (ok) ms = value;
    }
    if (ms) SetOffsetMs(*ms);
}

void TMusicRoom::SetOffsetMs(int ms) {
    ms = std::clamp(ms, kMinAudioOffsetMs, kMaxAudioOffsetMs);
    if (ms == offset_ms_) return;
    offset_ms_ = ms;
    // A running clock moves the music at once.
    if (clock_) clock_->SetOffsetMs(ms);
    ShowStatus();
}

// ---- with the show --------------------------------------------------------------------------

void TMusicRoom::Started(int position, int interval_ms) {
    run_ = true;
    interval_ms_ = interval_ms;
    position_ = position;
    // Play while playing (the loop button) starts the music again too.
    if (sounding_) StartSound(position);
}

void TMusicRoom::Moved(int position) {
    position_ = position;
    if (sounding_) clock_->Start(ShowSeconds(position), std::chrono::steady_clock::now());
}

std::optional<int> TMusicRoom::DuePosition() {
    if (!sounding_) return std::nullopt;
    const std::optional<std::int64_t> due =
        clock_->DueFrame(std::chrono::steady_clock::now(), interval_ms_);
    if (!due) return std::nullopt;
    position_ = int(std::clamp<std::int64_t>(*due, 1, std::numeric_limits<int>::max()));
    return position_;
}

void TMusicRoom::PlaybackChanged(const TPlaybackController& c) {
    // A run ends as playback comes to a stop; Play starts the next one while still stopped.
    const bool stopped = c.PlayEnabled && !c.StopEnabled;
    if (c.VideoMode() || (stopped && !stopped_)) run_ = false;
    stopped_ = stopped;
    timer_on_ = c.Timer1.Enabled;
    TMusicMute mute = TMusicMute::None;
    if (run_ && c.SeSkinSpinEdit1 != 1)
        mute = TMusicMute::Multiplier;
    else if (run_ && c.Timer1.Interval != interval_ms_)
        mute = TMusicMute::Interval;
    const bool mute_changed = mute != mute_;
    mute_ = mute;
    if (!sounding_) position_ = c.SeSkinTrackBar1.Position();
    Update();
    if (mute_changed) ShowStatus();
}

int TMusicRoom::TickInterval(int interval_ms) const {
    return sounding_ ? std::min(interval_ms, kClockTickMs) : interval_ms;
}

void TMusicRoom::Update() {
    const bool sound = run_ && timer_on_ && loaded_ && music_on_ && mute_ == TMusicMute::None &&
                       player_ && player_->Available();
    if (sound && !sounding_) StartSound(position_);
    if (!sound && sounding_) StopSound();
}

void TMusicRoom::StartSound(int position) {
    clock_->Start(ShowSeconds(position), std::chrono::steady_clock::now());
    sounding_ = true;
    refresh_->start();
}

void TMusicRoom::StopSound() {
    if (!sounding_) return;
    clock_->Stop();
    sounding_ = false;
    refresh_->stop();
}

double TMusicRoom::ShowSeconds(int position) const {
    return TFrameClock::FrameSeconds(position, interval_ms_);
}

// ---- status ---------------------------------------------------------------------------------

QString TMusicRoom::StatusText() const {
    if (!problem_.isEmpty()) return UiText(Msg::MusicPlaysInSilence).arg(problem_);
    if (!loaded_) return {};
    if (!music_on_) return UiText(Msg::MusicOff);
    if (player_ && !player_->Available()) {
        const QString why = QString::fromStdString(player_->LastError());
        return UiText(Msg::MusicWithNote).arg(music_name_, UiText(Msg::NoSoundServer).arg(why));
    }
    if (player_) {
        const std::string error = player_->LastError();
        if (!error.empty())
            return UiText(Msg::MusicWithNote)
                .arg(music_name_,
                     UiText(Msg::MusicPlaysInSilence).arg(QString::fromStdString(error)));
    }
    switch (mute_) {
        case TMusicMute::Multiplier:
            return UiText(Msg::MusicMutedMultiplier).arg(music_name_);
        case TMusicMute::Interval:
            return UiText(Msg::MusicMutedInterval).arg(interval_ms_).arg(music_name_);
        case TMusicMute::None:
            break;
    }
    if (offset_ms_ != 0) return UiText(Msg::MusicOffset).arg(music_name_).arg(offset_ms_);
    return UiText(Msg::MusicPlaying).arg(music_name_);
}

void TMusicRoom::ShowStatus() {
    const QString text = StatusText();
    StatusPanel->setToolTip(problem_.isEmpty() && !description_.isEmpty() ? description_ : text);
    StatusPanel->setText(text);
    StatusPanel->setVisible(!text.isEmpty());
}

}  // namespace np
