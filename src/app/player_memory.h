#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <optional>

#include "audio/frame_clock.h"

class QSettings;

namespace np {

inline constexpr int kRecentFileCount = 10;

// What the player remembers of the user's choices between runs.
struct TPlayerMemory {
    QString open_folder;    // last folder of the open dialog
    QString export_folder;  // last folder of the export's save dialog
    QStringList recent;     // 最近打开, newest first
    // Speed-bar position (interval in tens of ms) the user chose; none: the window opens as it
    // always has, the bar at 5 and Play at 40 ms.
    std::optional<int> speed;
    int multiplier = 1;
    std::optional<QPoint> window_position;  // top-left of the frame
    bool original_size_full_screen = false;
    bool music_on = true;     // 控制 › 音乐
    int audio_offset_ms = 0;  // lamps after the sound by this much (before when negative)
    bool operator==(const TPlayerMemory&) const = default;
};

// `file` at the head of the list, once, by its absolute path; at most kRecentFileCount.
QStringList AddRecentFile(QStringList recent, const QString& file);

// Reads what is stored; missing or damaged values keep their defaults, and numbers outside
// their range are brought into it.
TPlayerMemory LoadPlayerMemory(QSettings& settings);
void SavePlayerMemory(QSettings& settings, const TPlayerMemory& memory);

}  // namespace np
