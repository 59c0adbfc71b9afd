/*
 * Stores the player's remembered choices in QSettings and keeps the list of recent files. Loading
 * starts from the struct's defaults and checks numbers and files as it reads; saving writes the
 * same keys, so the key strings must match in both functions. An unset optional is stored as a
 * missing key, which loads as unset again.
 */
#include "app/player_memory.h"

#include <QFileInfo>
#include <QSettings>
#include <algorithm>

#include "app/playback_controller.h"

namespace np {
namespace {

// A missing key fails toInt just as unreadable text does. The fallback is returned unclamped.
int IntOr(const QSettings& settings, const QString& key, int fallback, int low, int high) {
    bool ok = false;
    const int value = settings.value(key).toInt(&ok);
    return ok ? std::clamp(value, low, high) : fallback;
}

}  // namespace

// Removing before prepending moves a known file to the front: A, B, C with C opened gives C, A, B.
// The list is a copy, so the caller has to keep the result.
QStringList AddRecentFile(QStringList recent, const QString& file) {
    const QString path = QFileInfo(file).absoluteFilePath();
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > kRecentFileCount) recent.removeLast();
    return recent;
}

TPlayerMemory LoadPlayerMemory(QSettings& settings) {
    TPlayerMemory m;
    m.open_folder = settings.value(QStringLiteral("dialogs/openFolder")).toString();
    m.export_folder = settings.value(QStringLiteral("dialogs/exportFolder")).toString();
    for (const QString& file : settings.value(QStringLiteral("recent/files")).toStringList())
        if (!file.isEmpty() && m.recent.size() < kRecentFileCount && !m.recent.contains(file))
            m.recent << file;
    // The fallback 0 lies outside 2 to 100, so it can only mean that no number was stored, and
    // speed stays unset. A stored 1 becomes 2, and 500 becomes 100.
    if (const int speed = IntOr(settings, QStringLiteral("playback/speed"), 0, 2, 100))
        m.speed = speed;
    m.multiplier = IntOr(settings, QStringLiteral("playback/multiplier"), m.multiplier,
                         kMinMultiplier, kMaxMultiplier);
    const QVariant position = settings.value(QStringLiteral("window/position"));
    if (position.canConvert<QPoint>() && position.isValid()) m.window_position = position.toPoint();
    m.original_size_full_screen =
        settings.value(QStringLiteral("fullScreen/originalSize"), false).toBool();
    m.music_on = settings.value(QStringLiteral("audio/music"), m.music_on).toBool();
    m.audio_offset_ms = IntOr(settings, QStringLiteral("audio/offsetMs"), m.audio_offset_ms,
                              kMinAudioOffsetMs, kMaxAudioOffsetMs);
    return m;
}

void SavePlayerMemory(QSettings& settings, const TPlayerMemory& m) {
    settings.setValue(QStringLiteral("dialogs/openFolder"), m.open_folder);
    settings.setValue(QStringLiteral("dialogs/exportFolder"), m.export_folder);
    settings.setValue(QStringLiteral("recent/files"), m.recent);
    if (m.speed)
        settings.setValue(QStringLiteral("playback/speed"), *m.speed);
    else
        settings.remove(QStringLiteral("playback/speed"));
    settings.setValue(QStringLiteral("playback/multiplier"), m.multiplier);
    if (m.window_position)
        settings.setValue(QStringLiteral("window/position"), *m.window_position);
    else
        settings.remove(QStringLiteral("window/position"));
    settings.setValue(QStringLiteral("fullScreen/originalSize"), m.original_size_full_screen);
    settings.setValue(QStringLiteral("audio/music"), m.music_on);
    settings.setValue(QStringLiteral("audio/offsetMs"), m.audio_offset_ms);
    // Writes at once instead of waiting for the event loop, which may be about to end.
    settings.sync();
}

}  // namespace np
