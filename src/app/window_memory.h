#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "app/player_memory.h"

class QMenu;

namespace np {

// What the window remembers while it runs: the choices it started with, the files it opened and
// the folders of its dialogs. The 最近打开 menu lists the recent files and opens them.
class TWindowMemory {
  public:
    // `open_recent` opens an entry chosen in the menu.
    TWindowMemory(QMenu& recent_menu, std::function<void(const QString&)> open_recent);

    void Apply(const TPlayerMemory& memory);
    // What is remembered; the window puts in what its controls hold before it is stored.
    const TPlayerMemory& Stored() const { return memory_; }
    const QStringList& Recent() const { return memory_.recent; }

    // A file opened in full: first in the recent files, its folder the open dialog's next start.
    void Remember(const QString& opened_file);
    // The file the export was given: its folder is the save dialog's next start.
    void RememberExportFile(const QString& file_name);
    // Where the open and the save dialogs start.
    QString OpenFolder() const { return DialogFolder(memory_.open_folder); }
    QString ExportFolder() const { return DialogFolder(memory_.export_folder); }

  private:
    QString DialogFolder(const QString& remembered) const;
    void RebuildRecentMenu();

    QMenu& recent_menu_;
    std::function<void(const QString&)> open_recent_;
    TPlayerMemory memory_;
};

}  // namespace np
