#include "app/show_opener.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#include "app/display_surface.h"
#include "app/elided_widgets.h"
#include "app/playback_controller.h"
#include "app/position_bar.h"
#include "app/texts.h"
#include "app/video_mode.h"
#include "app/window_placement.h"
#include "core/error_wording.h"
#include "core/errors.h"
#include "show/show_document.h"

namespace np {

namespace {

// A file kind this build cannot play; refused with a notice rather than an error.
class UnsupportedFileError : public Error {
  public:
    explicit UnsupportedFileError(Msg id) : Error(id) {}
};

// The busy cursor while a file is read; restored also when the read fails.
class BusyCursor {
  public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

QString FramesText(const TShowDocument& document) {
    return UiText(Msg::StatusFrameCount).arg(document.FrameCount);
}

}  // namespace

// A grid show loading in the background, and what the window showed before it: all of that
// comes back when the load fails or another file is opened first.
struct TShowOpener::TPendingOpen {
    QString file_name;
    TPlaybackState playback;
    QString caption;
    QString shown_file;
    QString frames_text;  // status panel 1
    bool show_open;
    bool user_sized;
    bool surface_drawing;
    QSize window_size;
};

TShowOpener::TShowOpener(const TOpenParts& parts, TOpenHost& host) : parts_(parts), host_(host) {}

TShowOpener::~TShowOpener() = default;

void TShowOpener::OpenChosen(const QString& file_name, bool resume) {
    TPlaybackController& controller = parts_.controller;
    controller.SetTimerEnabled(false);
    if (Open(file_name, ChosenFileKind(file_name))) {
        // Should the load fail later, the show before resumes as after a failed open now.
        if (pending_) pending_->playback.Timer1.Enabled = resume;
    } else if (resume) {
        controller.SetTimerEnabled(true);
    }
}

bool TShowOpener::Open(const QString& file_name, TFileKind kind) {
    // A show still loading was never complete: the one before it is the show to keep.
    Abandon();
    host_.Repaint();
    try {
        switch (kind) {
            case TFileKind::Video:
                parts_.placement.SetUserSized(false);
                OpenVideo(file_name);
                shown_file_.clear();
                host_.SetShowOpen(true);
                host_.SetExportEnabled(false);
                host_.Remember(file_name);
                parts_.placement.SetCaption(UiText(Msg::PlayingCaption).arg(file_name));
                return true;
            case TFileKind::Scene:
                OpenScene(file_name);
                break;
            case TFileKind::Grid:
                OpenGrid(file_name);
                break;
            case TFileKind::Channels:
                OpenChannels(file_name);
                break;
        }
    } catch (...) {
        ReportOpenError(file_name, std::current_exception());
        return false;
    }
    // Both show branches. A new show starts at its own size, where the window stands.
    shown_file_ = file_name;
    // Whichever way it came (command line, dialog, drop, recent files), the title names it.
    parts_.placement.SetCaption(UiText(Msg::PlayingCaption).arg(file_name));
    host_.SetShowOpen(true);
    parts_.placement.SetUserSized(false);
    SetFramesText(FramesText(parts_.document));
    if (pending_) {
        // Remembered once complete; nothing exports frames that are not there yet.
        host_.SetExportEnabled(false);
        parts_.load_timer.start();
        ShowLoadProgress();
    } else {
        host_.Remember(file_name);
    }
    Guard(host_, [this] { parts_.controller.PlayClick(); });
    return true;
}

void TShowOpener::ReportOpenError(const QString& file_name, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const UnsupportedFileError& e) {
        host_.ShowMessage(
            {QString::fromStdString(e.what()), kInformationCaption, QMessageBox::Information});
    } catch (const WrongFormatError& e) {
        // The reader's own words, and which file they are about.
        const QString text = QString::fromStdString(
            Format(Msg::WrongFormatOfFile, Language::Chinese,
                   {e.what(), QFileInfo(file_name).fileName().toStdString()}));
        host_.ShowMessage({text, QString::fromStdString(e.caption()),
                           e.error_icon() ? QMessageBox::Critical : QMessageBox::NoIcon});
    } catch (const std::bad_alloc&) {
        host_.ApplicationEvents1Exception(OutOfMemoryError());
    } catch (const OutOfMemoryError& e) {
        host_.ApplicationEvents1Exception(e);
    } catch (const std::exception& e) {
        host_.ShowMessage(
            {kOpenErrorText.arg(file_name, QString::fromStdString(ChineseErrorText(e))),
             kErrorCaption, QMessageBox::Critical});
    }
}

void TShowOpener::SetFramesText(const QString& text) {
    // 85 pixels wide, wider where a long total time ("总时间1小时2分5秒") would be cut off.
    SetStatusPanel(1, text, 85);
}

void TShowOpener::SetStatusPanel(int index, const QString& text, int min_width) {
    TElidedLabel* panel = parts_.status[index];
    panel->setText(text);
    panel->SetPreferredWidth(min_width);
}

void TShowOpener::OpenVideo(const QString& file_name) {
    if (!video_mode_) throw UnsupportedFileError(Msg::VideoUnsupported);
    video_mode_->Open(file_name);
    host_.SetSpeedControlsVisible(false);
    parts_.controller.SetVideoMode(true);
    SetFramesText(video_mode_->StatusText());
    host_.Repaint();
    Guard(host_, [this] { parts_.controller.PlayClick(); });
    host_.SetExportEnabled(false);
}

void TShowOpener::OpenScene(const QString& file_name) {
    {
        const BusyCursor busy;
        // Reads, prepares and swaps in the scene only when all of it was read.
        parts_.document.ReadSceneFile(QFile::encodeName(file_name).toStdString());
    }
    LeaveVideoMode();
    host_.SetSpeedControlsVisible(true);
}

void TShowOpener::OpenChannels(const QString& file_name) {
    {
        const BusyCursor busy;
        // Opens the sequence and reads its first frame; the rest is read as it plays.
        parts_.document.ReadChannelFile(QFile::encodeName(file_name).toStdString(),
                                        host_.ChannelLookFor(file_name));
    }
    LeaveVideoMode();
    host_.SetSpeedControlsVisible(true);
}

bool TShowOpener::OpenGrid(const QString& file_name) {
    TWindowPlacement& placement = parts_.placement;
    TPlaybackController& controller = parts_.controller;
    auto before = std::make_unique<TPendingOpen>(TPendingOpen{
        file_name, controller.State(), placement.Caption(), shown_file_, parts_.status[1]->text(),
        host_.ShowOpen(), placement.UserSized(), parts_.surface.CanDraw(), placement.WindowSize()});
    GridLoadSettings settings = parts_.grid_loading;
    // A video closed for the new show could not come back: after one, the show loads at once.
    if (controller.VideoMode())
        settings.background_from = std::numeric_limits<std::uint64_t>::max();
    bool background;
    {
        const BusyCursor busy;
        background =
            parts_.document.OpenGridFile(QFile::encodeName(file_name).toStdString(), settings);
    }
    if (background) pending_ = std::move(before);
    LeaveVideoMode();
    return background;
}

void TShowOpener::FollowLoad() {
    if (!pending_) {
        parts_.load_timer.stop();
        return;
    }
    ShowLoadProgress();
    Guard(host_, [this] { parts_.show_branch.LoadProgressed(parts_.controller); });
    if (!pending_) return;  // the error handler released the show
    bool complete;
    try {
        complete = parts_.document.FinishGridLoad();
    } catch (...) {
        // The document has the show before back; so has the window now.
        const std::exception_ptr error = std::current_exception();
        const QString file_name = pending_->file_name;
        RestoreBeforeOpen(*pending_);
        EndPendingOpen();
        ReportOpenError(file_name, error);
        return;
    }
    if (!complete) return;
    const QString file_name = pending_->file_name;
    EndPendingOpen();
    host_.Remember(file_name);
    host_.SetExportEnabled(true);
    Guard(host_, [this] { parts_.show_branch.LoadProgressed(parts_.controller); });
}

void TShowOpener::ShowLoadProgress() {
    const TShowDocument& document = parts_.document;
    const std::int32_t loaded = document.LoadedFrames();
    parts_.position_bar.SetLoaded(loaded);
    const int percent =
        document.FrameCount > 0 ? int(std::int64_t(loaded) * 100 / document.FrameCount) : 100;
    SetStatusPanel(0, kLoadingText.arg(percent), 50);
}

void TShowOpener::Abandon() {
    if (!pending_) return;
    parts_.document.AbandonGridLoad();
    RestoreBeforeOpen(*pending_);
    EndPendingOpen();
}

void TShowOpener::EndPendingOpen() {
    pending_.reset();
    parts_.load_timer.stop();
    parts_.position_bar.SetLoaded(std::nullopt);
    SetStatusPanel(0, kReadyText, 50);
}

void TShowOpener::RestoreBeforeOpen(const TPendingOpen& before) {
    TPlaybackController& controller = parts_.controller;
    TWindowPlacement& placement = parts_.placement;
    controller.Restore(before.playback);
    shown_file_ = before.shown_file;
    host_.SetShowOpen(before.show_open);
    placement.SetUserSized(before.user_sized);
    placement.SetCaption(before.caption);
    SetFramesText(before.frames_text);
    placement.RestoreSize(before.window_size);
    Guard(host_, [&placement] { placement.LayoutShow(); });  // runs from the load timer
    if (before.surface_drawing) {
        parts_.surface.Initialize();
        Guard(host_, [this] { parts_.show_branch.PositionChanged(parts_.controller); });
    } else {
        parts_.surface.Finalize();
    }
    controller.Changed();
}

void TShowOpener::LeaveVideoMode() {
    // Only a show that was read ends the video.
    TPlaybackController& controller = parts_.controller;
    if (!controller.VideoMode()) return;
    video_mode_->Close();
    controller.SetVideoMode(false);
    host_.SetSpeedControlsVisible(true);  // video mode hid them
}

void TShowOpener::ReleaseAll() {
    TPlaybackController& controller = parts_.controller;
    if (controller.VideoMode()) {
        video_mode_->Close();
        controller.SetVideoMode(false);
    }
    EndPendingOpen();
    parts_.document.Clear();
    parts_.surface.Finalize();
    host_.SetShowOpen(false);
    SetFramesText(FramesText(parts_.document));
}

}  // namespace np
