#pragma once

#include <QKeySequence>
#include <Qt>
#include <optional>

namespace np {

// The player's keyboard commands. The keys call the same handlers as the buttons and menus.
enum class TKeyCommand {
    PlayStop,          // Space: pause and go on
    FrameBack,         // Left: stop, then one frame back
    FrameForward,      // Right
    TenBack,           // Shift+Left: the 后退 step
    TenForward,        // Shift+Right: the 前进 step
    First,             // Home
    Last,              // End
    ToggleFullScreen,  // F11, Enter
    Faster,            // + : one speed-bar step shorter
    Slower,            // -
    Loop,              // L: the loop flag
    Export,            // Ctrl+E
    Multiplier,        // 1 … 8
};

struct TKeyAction {
    TKeyCommand command;
    int multiplier = 0;  // for Multiplier
    bool operator==(const TKeyAction&) const = default;
};

// The command of a key press outside full screen, if it has one. Keypad keys count as their
// main-keyboard twins.
std::optional<TKeyAction> KeyActionOf(int key, Qt::KeyboardModifiers modifiers);

// A key that typing into the multiplier's box keeps for itself: digits, cursor keys, Enter.
bool EditingKey(const TKeyAction& action, int key);

// The key a menu item shows for a command (the first where several do the same).
QKeySequence KeyOf(TKeyCommand command, int multiplier = 0);

}  // namespace np
