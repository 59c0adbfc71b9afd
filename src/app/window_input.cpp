/*
 * Sorts the application's events for one window and turns them into player commands. Filter first
 * drops what belongs to other windows. In full screen it then uses keys and mouse presses to get
 * out, and otherwise passes the event to FilterWindowInput, which maps keys to RunKeyAction,
 * double-clicks to full screen and drops to opening a file. The two paths share
 * swallow_double_click_, which a press in full screen sets and the next press or double-click
 * outside it clears. A result of true means the event is used up.
 */
#include "app/window_input.h"

#include <QAction>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <utility>

#include "app/playback_controller.h"
#include "app/player_keys.h"

namespace np {

// Looks at the first URL alone: of three local files dropped together the first is taken, and a
// drag that starts with a web address gives nothing even if a local file follows. Null data gives
// nothing too.
std::optional<QString> DroppedFile(const QMimeData* mime) {
    if (!mime || !mime->hasUrls() || mime->urls().isEmpty() || !mime->urls().front().isLocalFile())
        return std::nullopt;
    return mime->urls().front().toLocalFile();
}

TWindowInput::TWindowInput(QWidget& window, const TInputControls& controls,
                           TPlaybackController& controller, TInputHost& host)
    : window_(window), controls_(controls), controller_(controller), host_(host) {}

void TWindowInput::RunKeyAction(const TKeyAction& action) {
    TPlaybackController& c = controller_;
    switch (action.command) {
        case TKeyCommand::PlayStop:
            c.PauseClick();
            break;
        case TKeyCommand::FrameBack:
            c.StepFrames(-1);
            break;
        case TKeyCommand::FrameForward:
            c.StepFrames(1);
            break;
        case TKeyCommand::TenBack:
            c.priorClick();
            break;
        case TKeyCommand::TenForward:
            c.NextClick();
            break;
        case TKeyCommand::First:
            c.FristClick();
            break;
        case TKeyCommand::Last:
            c.lastClick();
            break;
        case TKeyCommand::ToggleFullScreen:
            host_.ToggleFullScreen();
            break;
        // A shorter interval is a lower speed-bar position.
        case TKeyCommand::Faster:
            // With the bar at position 5, Faster chooses 4 and Slower 6. The test is on the bar's
            // own hidden state, so the keys do nothing while a video has it hidden.
            if (!controls_.speed_bar->isHidden()) c.ChooseSpeed(c.SeSkinTrackBar2.Position() - 1);
            break;
        case TKeyCommand::Slower:
            if (!controls_.speed_bar->isHidden()) c.ChooseSpeed(c.SeSkinTrackBar2.Position() + 1);
            break;
        case TKeyCommand::Loop:
            c.ToggleLoop();
            break;
        case TKeyCommand::Export:
            // The key obeys the menu item's enabled state, because it does not go through the
            // action itself.
            if (controls_.export_item->isEnabled()) host_.SeSkinSpeedButton3Click();
            break;
        case TKeyCommand::Multiplier:
            c.CustomItem18Click(action.multiplier);
            break;
    }
}

// A dialog is its own window() even when this window is its parent, so its events are not ours.
// For a QWindow the parent chain is climbed until our native window or the end; before our window
// has a native handle nothing matches.
bool TWindowInput::IsInThisWindow(QObject* watched) const {
    if (auto* widget = qobject_cast<QWidget*>(watched)) return widget->window() == &window_;
    // The video picture may live in a window of its own inside ours.
    for (auto* w = qobject_cast<QWindow*>(watched); w; w = w->parent())
        if (w == window_.windowHandle()) return true;
    return false;
}

bool TWindowInput::FilterWindowInput(QObject* watched, QEvent* event) {
    switch (event->type()) {
        // Qt sends ShortcutOverride ahead of KeyPress. Accepting it stops the shortcut and makes
        // the key arrive as a plain KeyPress, so both types must reach the same decision here.
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            const std::optional<TKeyAction> action = KeyActionOf(key->key(), key->modifiers());
            if (!action) return false;
            // Typing into the multiplier keeps its digits, cursor keys and Enter.
            if (window_.focusWidget() == controls_.multiplier && EditingKey(*action, key->key()))
                return false;
            // Our keys run here, never as the menus' shortcuts.
            event->accept();
            // Runs on the second event only; otherwise one key press would run its command twice.
            if (event->type() == QEvent::KeyPress)
                Guard(host_, [this, &action] { RunKeyAction(*action); });
            return true;
        }
        case QEvent::MouseButtonPress:
            swallow_double_click_ = false;
            return false;
        case QEvent::MouseButtonDblClick: {
            // The second half of a double-click whose first press left full screen ends here;
            // without this it would go straight back into full screen.
            if (std::exchange(swallow_double_click_, false)) return true;
            auto* widget = qobject_cast<QWidget*>(watched);
            // A QWindow is not a QWidget, so the cast gives null and the event passes this test.
            // Widgets outside the show area, such as the tool bar, keep their double-clicks.
            if (widget && widget != controls_.show_area &&
                !controls_.show_area->isAncestorOf(widget))
                return false;
            Guard(host_, [this] { host_.SeSkinButton2Click(); });
            return true;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both types. Qt
            // delivers a Drop only where the drag was accepted.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!DroppedFile(drag->mimeData())) return false;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const std::optional<QString> name = DroppedFile(drop->mimeData());
            if (!name) return false;
            drop->acceptProposedAction();
            host_.OpenDropped(*name);
            return true;
        }
        default:
            return false;
    }
}

bool TWindowInput::Filter(QObject* watched, QEvent* event) {
    if (!IsInThisWindow(watched)) return false;
    if (!host_.FullScreen()) return FilterWindowInput(watched, event);
    // Only input to this window; a message box over it keeps its keys.
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Keys leave full screen instead of running shortcuts.
            event->accept();
            return true;
        case QEvent::KeyPress:
            Guard(host_, [this] { host_.FormKeyDown(); });
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Set before leaving, since the double-click that may follow is handled by the path
            // outside full screen. A double-click event is already the second half, so it leaves
            // nothing to swallow.
            swallow_double_click_ = event->type() == QEvent::MouseButtonPress;
            Guard(host_, [this] { host_.LeaveFullScreen(); });
            return true;
        default:
            return false;
    }
}

}  // namespace np
