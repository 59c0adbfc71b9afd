#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include "app/video_host.h"

class QAction;
class QWidget;

namespace np {

class TCommandFailure;
class TDisplaySurfaceWidget;
class TPlaybackController;
class TShowDocument;
class TVideoMode;

// The parts of the window whose places its size decides.
struct TWindowAreas {
    QWidget* top = nullptr;     // menus, tool bar and bars (Panel1)
    QWidget* middle = nullptr;  // the show or video area (Panel2)
    QWidget* bottom = nullptr;  // the status bar (Panel3)
    TDisplaySurfaceWidget* surface = nullptr;
    QWidget* video_panel = nullptr;
    QWidget* icon = nullptr;           // below the show in full screen
    QWidget* empty_hint = nullptr;     // fills the show area
    QAction* original_size = nullptr;  // full screen keeps the show unscaled
};

// The window's size and place: its own resizes capped to the screen and told apart from the
// user's, the show or video fitted into it, full screen and back, and the title that says the
// picture's scale.
class TWindowPlacement : public TVideoHost {
  public:
    TWindowPlacement(QWidget& window, const TWindowAreas& areas, const TShowDocument& document,
                     TPlaybackController& controller, TCommandFailure& failure);

    void SetVideoMode(TVideoMode* mode) { video_mode_ = mode; }

    // TVideoHost
    void ShowVideoPanel() override;
    void LayoutVideo() override;
    void LeaveFullScreen() override;

    void ShowDisplaySurface();
    // The show area laid out around the show's frame size: at the starting size the window
    // grows around it (never past the screen); a window the user sized keeps its size and the
    // picture follows it.
    void LayoutShow();
    // The size the controller asks for; a full-screen window and one the user sized keep theirs.
    void SetWindowSize(QSize size);
    // Our own resizes, capped to the screen; the user's are told apart from them.
    void ResizeWindow(QSize size);
    QSize WindowSize() const;
    // Back to `size` as after a failed open, unless full screen.
    void RestoreSize(QSize size);
    void CentreWindow();
    // The remembered place, kept on the screen; not while full screen.
    void MoveTo(QPoint place);
    void EnterFullScreen();

    // The window's own events.
    void Resized();
    void Shown();

    // The caption; the title adds the scale when the picture is not at its own size.
    void SetCaption(const QString& caption);
    const QString& Caption() const { return caption_; }

    bool FullScreen() const { return full_screen_; }
    bool UserSized() const { return user_sized_; }
    // A newly opened show or video starts at its own size again.
    void SetUserSized(bool user_sized) { user_sized_ = user_sized; }
    double PictureScale() const { return picture_scale_; }
    // Where the normal window stands, also while it is full screen.
    QPoint NormalPosition() const;

  private:
    void PlaceAreas();
    QSize MiddleSize() const;
    void PlaceFullScreen();
    // The layout of what is open: the video's or the show's.
    void LayoutOpen();
    // The show or video area laid out around `content` (see LayoutShow).
    void LayoutArea(QWidget* area, QSize content);
    QSize AvailableClientSize() const;
    void KeepWindowOnScreen();
    void SetPictureScale(double scale);

    QWidget& window_;
    TWindowAreas areas_;
    const TShowDocument& document_;
    TPlaybackController& controller_;
    TCommandFailure& failure_;
    TVideoMode* video_mode_ = nullptr;
    bool full_screen_ = false;
    QRect normal_geometry_;
    bool in_layout_ = false;
    // The user resized the window since the last open: the picture scales instead of the
    // window taking the show's starting size.
    bool user_sized_ = false;
    // The screen held the window smaller than the show's starting size.
    bool capped_ = false;
    QSize last_set_size_;
    double picture_scale_ = 1.0;
    QString caption_;
};

}  // namespace np
