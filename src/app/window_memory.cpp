#include "app/window_memory.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <utility>

namespace np {

TWindowMemory::TWindowMemory(QMenu& recent_menu, std::function<void(const QString&)> open_recent)
    : recent_menu_(recent_menu), open_recent_(std::move(open_recent)) {
    RebuildRecentMenu();
}

void TWindowMemory::Apply(const TPlayerMemory& memory) {
    memory_ = memory;
    RebuildRecentMenu();
}

void TWindowMemory::Remember(const QString& opened_file) {
    memory_.recent = AddRecentFile(memory_.recent, opened_file);
    memory_.open_folder = QFileInfo(opened_file).absolutePath();
    RebuildRecentMenu();
}

void TWindowMemory::RememberExportFile(const QString& file_name) {
    if (!file_name.isEmpty()) memory_.export_folder = QFileInfo(file_name).absolutePath();
}

QString TWindowMemory::DialogFolder(const QString& remembered) const {
    // The last folder used, else the open show's own folder, else home: never the drive list.
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir()) return remembered;
    if (!memory_.recent.isEmpty()) return QFileInfo(memory_.recent.front()).absolutePath();
    return QDir::homePath();
}

void TWindowMemory::RebuildRecentMenu() {
    // An entry may be rebuilt away while its own triggered signal runs.
    for (QAction* item : recent_menu_.actions()) {
        recent_menu_.removeAction(item);
        item->deleteLater();
    }
    for (const QString& file : memory_.recent) {
        QAction* item = recent_menu_.addAction(QFileInfo(file).fileName());
        item->setToolTip(file);
        item->setData(file);
        QObject::connect(item, &QAction::triggered, &recent_menu_, [this, file] {
            if (!QFileInfo::exists(file)) {
                // A file that is gone leaves the list.
                memory_.recent.removeAll(file);
                RebuildRecentMenu();
            }
            open_recent_(file);
        });
    }
    recent_menu_.setEnabled(!memory_.recent.isEmpty());
}

}  // namespace np
