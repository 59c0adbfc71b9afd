#pragma once

#include <QSize>
#include <QString>
#include <array>
#include <exception>
#include <memory>

#include "app/command_guard.h"
#include "app/layout.h"
#include "app/window_message.h"
#include "show/grid_load.h"
#include "show/show_document.h"

class QLabel;
class QTimer;

namespace np {

class TDisplaySurface;
class TElidedLabel;
class TPlaybackController;
class TPositionBar;
class TShowBranch;
class TShowDocument;
class TVideoMode;
class TWindowPlacement;

// What opening a file needs of the window around it, beyond its parts.
class TOpenHost : public virtual TCommandFailure {
  public:
    virtual void ShowMessage(const TMessage& message) = 0;
    virtual bool ShowOpen() const = 0;
    // A show or video is open, or none: the empty window's hint and the export follow.
    virtual void SetShowOpen(bool open) = 0;
    virtual void SetExportEnabled(bool enabled) = 0;
    // A video has no speed to set: it hides the speed controls, a show brings them back.
    virtual void SetSpeedControlsVisible(bool visible) = 0;
    // A file opened in full: it goes into the recent files.
    virtual void Remember(const QString& opened_file) = 0;
    virtual void Repaint() = 0;
    // How an FSEQ sequence is to be drawn.
    virtual ChannelShowLook ChannelLookFor(const QString& file) = 0;
};

// The parts of the window an open changes.
struct TOpenParts {
    TShowDocument& document;
    TPlaybackController& controller;
    TShowBranch& show_branch;
    TDisplaySurface& surface;
    TWindowPlacement& placement;
    TPositionBar& position_bar;
    // The first status panel says what the player does, the second what is open.
    std::array<TElidedLabel*, 2> status;
    // Runs while a grid show loads in the background.
    QTimer& load_timer;
    // When a grid show loads in the background.
    const GridLoadSettings& grid_loading;
};

// Opens a file into the window by its kind: a video into the video mode, a scene or a grid
// show into the document. A large grid show is a transaction: its first frames play while the
// rest loads, and should the rest fail (or another file be opened first) the show before comes
// back with everything the window showed around it.
class TShowOpener {
  public:
    TShowOpener(const TOpenParts& parts, TOpenHost& host);
    ~TShowOpener();
    TShowOpener(const TShowOpener&) = delete;
    TShowOpener& operator=(const TShowOpener&) = delete;

    void SetVideoMode(TVideoMode* mode) { video_mode_ = mode; }

    // False when nothing new was loaded (the message has been shown).
    bool Open(const QString& file_name, TFileKind kind);
    // A file the user chose, named in the caption; the playback that was running resumes when
    // nothing new could be loaded.
    void OpenChosen(const QString& file_name, bool resume);
    // The load timer's tick: progress on the bar, then the show kept or the one before back.
    void FollowLoad();
    bool Loading() const { return pending_ != nullptr; }
    // Stops a background load, if one runs, and puts back what the window showed before it.
    void Abandon();
    // Without memory nothing can stay open: the video, the show and any load go.
    void ReleaseAll();
    // The open show's file; empty while none or a video is open.
    const QString& ShownFile() const { return shown_file_; }

  private:
    struct TPendingOpen;
    void OpenVideo(const QString& file_name);
    void OpenScene(const QString& file_name);
    void OpenChannels(const QString& file_name);
    // True when the show goes on loading in the background.
    bool OpenGrid(const QString& file_name);
    void ReportOpenError(const QString& file_name, std::exception_ptr error);
    // How much is loaded, on the position bar and in the first status panel.
    void ShowLoadProgress();
    // The bar and the status panel as when nothing loads.
    void EndPendingOpen();
    void RestoreBeforeOpen(const TPendingOpen& before);
    // Closes the video, if one is open, once another show has been read.
    void LeaveVideoMode();
    void SetFramesText(const QString& text);
    // At least `min_width` pixels wide, wider where the text needs it.
    void SetStatusPanel(int index, const QString& text, int min_width);

    TOpenParts parts_;
    TOpenHost& host_;
    TVideoMode* video_mode_ = nullptr;
    QString shown_file_;
    std::unique_ptr<TPendingOpen> pending_;
};

}  // namespace np
