/*
 * Maps key presses to player commands and back: KeyActionOf reads a press, KeyOf names the key to
 * show, and EditingKey tells which recognised keys belong to the multiplier box during typing. The
 * two directions are separate tables, so a changed key must be entered in both, or the key shown
 * and the key that works will differ.
 */
#include "app/player_keys.h"

namespace np {

std::optional<TKeyAction> KeyActionOf(int key, Qt::KeyboardModifiers modifiers) {
    // Arrow keys carry this flag on macOS too; left in, it would make both tests below fail.
    modifiers &= ~Qt::KeypadModifier;
    // Both tests are exact: Ctrl+Shift+Left is neither shift nor plain and gives no command.
    const bool shift = modifiers == Qt::ShiftModifier;
    const bool plain = modifiers == Qt::NoModifier;
    using C = TKeyCommand;
    if (modifiers == Qt::ControlModifier && key == Qt::Key_E) return TKeyAction{C::Export};
    // "+" needs Shift on many layouts; "=" shares its key.
    if ((plain || shift) && (key == Qt::Key_Plus || key == Qt::Key_Equal))
        return TKeyAction{C::Faster};
    if ((plain || shift) && (key == Qt::Key_Minus || key == Qt::Key_Underscore))
        return TKeyAction{C::Slower};
    if (shift && key == Qt::Key_Left) return TKeyAction{C::TenBack};
    if (shift && key == Qt::Key_Right) return TKeyAction{C::TenForward};
    if (!plain) return std::nullopt;
    switch (key) {
        case Qt::Key_Space:
            return TKeyAction{C::PlayStop};
        case Qt::Key_Left:
            return TKeyAction{C::FrameBack};
        case Qt::Key_Right:
            return TKeyAction{C::FrameForward};
        case Qt::Key_Home:
            return TKeyAction{C::First};
        case Qt::Key_End:
            return TKeyAction{C::Last};
        case Qt::Key_F11:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return TKeyAction{C::ToggleFullScreen};
        case Qt::Key_L:
            return TKeyAction{C::Loop};
        default:
            break;
    }
    // Digit codes are consecutive, so Key_3 minus Key_0 is 3. The keys 0 and 9 have no command.
    if (key >= Qt::Key_1 && key <= Qt::Key_8) return TKeyAction{C::Multiplier, key - Qt::Key_0};
    return std::nullopt;
}

QKeySequence KeyOf(TKeyCommand command, int multiplier) {
    using C = TKeyCommand;
    switch (command) {
        case C::PlayStop:
            return QKeySequence(Qt::Key_Space);
        case C::FrameBack:
            return QKeySequence(Qt::Key_Left);
        case C::FrameForward:
            return QKeySequence(Qt::Key_Right);
        case C::TenBack:
            return QKeySequence(Qt::SHIFT | Qt::Key_Left);
        case C::TenForward:
            return QKeySequence(Qt::SHIFT | Qt::Key_Right);
        case C::First:
            return QKeySequence(Qt::Key_Home);
        case C::Last:
            return QKeySequence(Qt::Key_End);
        case C::ToggleFullScreen:
            return QKeySequence(Qt::Key_F11);
        case C::Faster:
            return QKeySequence(Qt::Key_Plus);
        case C::Slower:
            return QKeySequence(Qt::Key_Minus);
        case C::Loop:
            return QKeySequence(Qt::Key_L);
        case C::Export:
            return QKeySequence(Qt::CTRL | Qt::Key_E);
        case C::Multiplier:
            return QKeySequence(Qt::Key_0 + multiplier);
    }
    // Reached only by a value outside the enum. Without a default case the compiler can warn when
    // a new command has no key.
    return {};
}

bool EditingKey(const TKeyAction& action, int key) {
    switch (action.command) {
        case TKeyCommand::Multiplier:
        case TKeyCommand::FrameBack:
        case TKeyCommand::FrameForward:
        case TKeyCommand::First:
        case TKeyCommand::Last:
            return true;
        case TKeyCommand::ToggleFullScreen:
            // Enter and Return finish the typing; F11 means nothing to the box and still switches.
            return key != Qt::Key_F11;
        default:
            return false;
    }
}

}  // namespace np
