/*
 * Decides the size and place of the window, its three stacked areas and the picture in the middle
 * one. A layout takes the content's size, has PlanShowWindow choose window and picture, resizes
 * the window if needed and then places the picture. Each resize comes back through Resized(),
 * where in_layout_ and last_set_size_ tell our own from the user's; user_sized_ then makes the
 * picture follow the window. While full_screen_ is set the normal layouts and moves return early
 * and PlaceFullScreen does the work. In video mode SetVideoMode must have been called before full
 * screen is entered or left.
 */
#include "app/window_placement.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <utility>

#include "app/command_guard.h"
#include "app/display_widget.h"
#include "app/layout.h"
#include "app/playback_controller.h"
#include "app/video_mode.h"
#include "app/window_fit.h"
#include "show/show_document.h"

namespace np {

TWindowPlacement::TWindowPlacement(QWidget& window, const TWindowAreas& areas,
                                   const TShowDocument& document, TPlaybackController& controller,
                                   TCommandFailure& failure)
    : window_(window),
      areas_(areas),
      document_(document),
      controller_(controller),
      failure_(failure) {}

// ---- the areas ------------------------------------------------------------------------------

QSize TWindowPlacement::MiddleSize() const {
    // Asks isHidden() rather than isVisible(), so panels count even before the window is first
    // shown. The height stops at 0: panels of 100 in a window 90 high leave 0, not -10.
    int h = window_.height();
    if (!areas_.top->isHidden()) h -= kPanel1Height;
    if (!areas_.bottom->isHidden()) h -= kPanel3Height;
    return {window_.width(), std::max(h, 0)};
}

void TWindowPlacement::PlaceAreas() {
    const int w = window_.width();
    int top = 0;
    if (!areas_.top->isHidden()) {
        areas_.top->setGeometry(0, 0, w, kPanel1Height);
        top = kPanel1Height;
    }
    const QSize middle = MiddleSize();
    areas_.middle->setGeometry(0, top, middle.width(), middle.height());
    areas_.empty_hint->setGeometry(0, 0, middle.width(), middle.height());
    if (!areas_.bottom->isHidden())
        areas_.bottom->setGeometry(0, top + middle.height(), w, kPanel3Height);
}

// One is hidden before the other is shown, so that the picture and the video do not share the
// area. ShowVideoPanel keeps the same order.
void TWindowPlacement::ShowDisplaySurface() {
    if (areas_.video_panel->isVisible()) areas_.video_panel->hide();
    if (areas_.surface->isHidden()) areas_.surface->show();
}

void TWindowPlacement::ShowVideoPanel() {
    if (areas_.surface->isVisible()) areas_.surface->hide();
    if (areas_.video_panel->isHidden()) areas_.video_panel->show();
}

// ---- fitting --------------------------------------------------------------------------------

void TWindowPlacement::LayoutShow() {
    // The surface is told the unscaled frame size, while its geometry becomes the possibly scaled
    // rectangle from the plan.
    const QSize content = document_.FrameSize();
    areas_.surface->SetPictureSize(content);
    LayoutArea(areas_.surface, content);
}

void TWindowPlacement::LayoutVideo() {
    if (!video_mode_) return;
    LayoutArea(areas_.video_panel, video_mode_->VideoSize());
}

void TWindowPlacement::LayoutOpen() {
    if (controller_.VideoMode())
        LayoutVideo();
    else
        LayoutShow();
}

void TWindowPlacement::LayoutArea(QWidget* area, QSize content) {
    if (full_screen_) return;
    // The height the shown panels take: a window 600 high with a middle of 500 gives 100. The plan
    // needs it because the content has only the middle to itself.
    const int panels = window_.size().height() - MiddleSize().height();
    // A window the screen already holds small shows the picture as one the user sized does.
    const TWindowPlan plan = PlanShowWindow(content, window_.size(), AvailableClientSize(),
                                            user_sized_ || capped_, panels);
    // Inside one of our own resizes the window is left alone, which keeps layout and resize from
    // calling each other endlessly. The picture's rectangle was planned for plan.window, so the
    // resize has to come before it is applied.
    if (plan.window != window_.size() && !in_layout_) ResizeWindow(plan.window);
    area->setGeometry(plan.picture.rect);
    SetPictureScale(plan.picture.scale);
}

void TWindowPlacement::ResizeWindow(QSize wanted) {
    const QSize allowed = CapWindowSize(wanted, AvailableClientSize());
    // Wanting a height of 900 where 700 is available gives a different size back, and that
    // difference sets capped_. Each call decides it afresh.
    capped_ = allowed != wanted;
    const bool nested = in_layout_;
    // Qt may call Resized() from within resize(), so the flag and last_set_size_ must be set
    // before it. The old flag is put back rather than cleared, so a nested call does not end the
    // outer one's protection.
    in_layout_ = true;
    last_set_size_ = allowed;
    window_.resize(allowed);
    // A hidden window gets its resize event only when it is shown, so the areas are placed here
    // without waiting for it.
    PlaceAreas();
    in_layout_ = nested;
    KeepWindowOnScreen();
}

QSize TWindowPlacement::WindowSize() const {
    return window_.size();
}

void TWindowPlacement::RestoreSize(QSize size) {
    if (!full_screen_) ResizeWindow(size);
}

void TWindowPlacement::SetWindowSize(QSize size) {
    // A full-screen window keeps its size, and a window the user sized keeps that size; leaving
    // full screen sets the normal size again.
    if (full_screen_) return;
    if (!user_sized_) ResizeWindow(size);
    // Runs for a window the user sized as well: the size stays, but the open content still has to
    // be fitted into it.
    LayoutOpen();
}

// The largest client size the screen allows: 1920×1040 available with a frame of 16×39 gives
// 1904×1001. Before the window is visible the frame counts as 0, so the answer may be too large;
// Shown() checks again. Without a screen the result is an invalid QSize.
QSize TWindowPlacement::AvailableClientSize() const {
    const QScreen* s = window_.screen() ? window_.screen() : QGuiApplication::primaryScreen();
    if (!s) return {};
    // The frame around the client area, where the window system has told it.
    const QSize frame =
        window_.isVisible() ? window_.frameGeometry().size() - window_.size() : QSize(0, 0);
    return s->availableGeometry().size() - frame.expandedTo(QSize(0, 0));
}

void TWindowPlacement::KeepWindowOnScreen() {
    const QScreen* s = window_.screen() ? window_.screen() : QGuiApplication::primaryScreen();
    if (!s || full_screen_) return;
    // move() places the frame's corner, so the frame's size is what must fit, and it is taken as
    // no smaller than the client area. An unchanged place causes no move.
    const QSize outer = window_.frameGeometry().size().expandedTo(window_.size());
    const QPoint place =
        KeepOnScreen(window_.frameGeometry().topLeft(), outer, s->availableGeometry());
    if (place != window_.frameGeometry().topLeft()) window_.move(place);
}

void TWindowPlacement::CentreWindow() {
    const QScreen* s = window_.screen() ? window_.screen() : QGuiApplication::primaryScreen();
    if (!s || full_screen_) return;
    const QRect area = s->geometry();
    const QSize outer = window_.frameGeometry().size().expandedTo(window_.size());
    // The offset is relative to the screen, hence the added corner: on a screen starting at x =
    // 1920 an offset of 640 means 2560. Centring uses the whole screen, task bars included, so the
    // window is then pulled into the available area.
    window_.move(area.topLeft() + CentreOnScreen(area.size(), outer));
    KeepWindowOnScreen();
}

void TWindowPlacement::MoveTo(QPoint place) {
    if (full_screen_) return;
    window_.move(place);
    KeepWindowOnScreen();
}

QPoint TWindowPlacement::NormalPosition() const {
    return full_screen_ ? normal_geometry_.topLeft() : window_.frameGeometry().topLeft();
}

// ---- the window's events --------------------------------------------------------------------

void TWindowPlacement::Shown() {
    if (full_screen_) return;
    // Only now may the frame be known: a window that no longer fits with it is made to fit.
    if (CapWindowSize(window_.size(), AvailableClientSize()) != window_.size())
        Guard(failure_, [this] {
            // Passing the window's present size is enough, because ResizeWindow does the cutting.
            // The picture must be laid out again afterwards.
            ResizeWindow(window_.size());
            LayoutOpen();
        });
    KeepWindowOnScreen();
}

void TWindowPlacement::Resized() {
    PlaceAreas();
    // Whoever started our own resize also places the picture, so only the areas need to follow
    // here.
    if (in_layout_) return;
    // A size we did not ask for is the user's choice (or the window system's on the user's
    // behalf): from now on the picture follows the window.
    if (!full_screen_ && window_.isVisible() && window_.size() != last_set_size_) {
        user_sized_ = true;
        last_set_size_ = window_.size();
    }
    Guard(failure_, [this] {
        if (full_screen_)
            PlaceFullScreen();
        else
            LayoutOpen();
    });
}

// ---- the title ------------------------------------------------------------------------------

void TWindowPlacement::SetPictureScale(double scale) {
    // Layouts repeat often with the same result; the title is rewritten only when the scale
    // changes. PlaceFullScreen does not come here, so the scale of the normal window stays.
    if (picture_scale_ == scale) return;
    picture_scale_ = scale;
    SetCaption(caption_);
}

// At scale 2.0 the caption "a" becomes the title "a  200%". The bare caption is stored, so a later
// change of scale does not append to an older one.
void TWindowPlacement::SetCaption(const QString& caption) {
    caption_ = caption;
    // The title says when the picture is not shown at its own size.
    window_.setWindowTitle(picture_scale_ == 1.0
                               ? caption
                               : caption + QStringLiteral("  ") + ScaleText(picture_scale_));
}

// ---- full screen ----------------------------------------------------------------------------

void TWindowPlacement::EnterFullScreen() {
    if (full_screen_) return;
    // Must be read before the window's geometry changes, as LeaveFullScreen goes back to it.
    normal_geometry_ = window_.geometry();
    areas_.top->hide();
    areas_.bottom->hide();
    // Set before the geometry changes, so that the resizes that follow lead to PlaceFullScreen and
    // are not taken for the user's.
    full_screen_ = true;
    const QScreen* s = window_.screen() ? window_.screen() : QGuiApplication::primaryScreen();
    const QRect area = s ? s->geometry() : window_.geometry();
    if (controller_.VideoMode()) {
        window_.setWindowFlag(Qt::FramelessWindowHint, true);
        window_.setGeometry(area);
        // Changing a window flag hides a visible window in Qt, so it has to be shown again after
        // that.
        window_.showFullScreen();
        video_mode_->EnteredFullScreen(controller_);
        return;
    }
    window_.hide();
    window_.setWindowFlag(Qt::FramelessWindowHint, true);
    window_.setGeometry(area);
    areas_.surface->Finalize();
    // Called directly because the window is hidden and its resize event may come later; the
    // surface needs its final place before Initialize().
    PlaceFullScreen();
    areas_.icon->show();
    areas_.surface->Initialize();
    window_.showFullScreen();
}

void TWindowPlacement::PlaceFullScreen() {
    PlaceAreas();
    QWidget* middle = areas_.middle;
    if (controller_.VideoMode()) {
        const QSize p = middle->size();
        QWidget* panel = areas_.video_panel;
        // The panel keeps its size and is only centred: 720×576 in 1920×1080 goes to 600, 252. A
        // larger panel gets a negative corner and is cut equally on both sides.
        panel->move((p.width() - panel->width()) / 2, (p.height() - panel->height()) / 2);
        return;
    }
    const QSize content = document_.FrameSize();
    const TPicturePlace place = FitFullScreen(
        content, middle->size(), areas_.original_size->isChecked(), kImage2Size.height());
    // The icon picture stays below the right end of the picture, however large it is shown.
    const TFullScreenLayout layout = LayoutFullScreen(middle->size(), place.rect.size());
    areas_.surface->SetPictureSize(content);
    areas_.surface->setGeometry(layout.content);
    areas_.icon->setGeometry(layout.image2);
}

void TWindowPlacement::LeaveFullScreen() {
    if (!full_screen_) return;
    // Cleared first, because LayoutArea and KeepWindowOnScreen do nothing while it is set. The
    // panels are shown before any layout so that MiddleSize() counts them.
    full_screen_ = false;
    areas_.top->show();
    areas_.bottom->show();
    {
        // The window system's resizes on the way back are not the user's.
        const bool nested = std::exchange(in_layout_, true);
        window_.setWindowFlag(Qt::FramelessWindowHint, false);
        window_.showNormal();
        window_.setGeometry(normal_geometry_);
        in_layout_ = nested;
    }
    // Takes the size the window really got, so a late event with that size is not mistaken for the
    // user's.
    last_set_size_ = window_.size();
    // A size the user chose stays; else the normal size, which the layout grows again.
    if (!user_sized_) ResizeWindow(kPlaySize);
    PlaceAreas();
    if (controller_.VideoMode()) {
        LayoutVideo();
        video_mode_->LeftFullScreen(controller_);
        return;
    }
    LayoutShow();
    areas_.icon->hide();
    areas_.surface->Finalize();
    areas_.surface->Initialize();
}

}  // namespace np
