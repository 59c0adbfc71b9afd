#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "app/channel_layout_choice.h"

class QAction;
class QMenu;
class QWidget;

namespace np {

class TChannelLayoutDialog;

// 工具 › 布局…: the layout of the open FSEQ sequence, chosen in a dialog and kept for that file
// in the player's settings; a new choice opens the file again with it.
class TChannelLayoutControls : public QObject {
    Q_OBJECT
  public:
    TChannelLayoutControls(QWidget* window, QMenu* tools_menu,
                           std::function<void(const QString& file)> reopen);

    // The look kept for `file`. A layout file that can no longer be used gives way to the
    // near-square grid, so that the sequence still opens and a new layout can be chosen.
    ChannelShowLook LookFor(const QString& file) const;
    // What the window shows now: the menu item is for sequences only.
    void ShowOpened(const QString& file, bool sequence);

    QAction* MenuItem = nullptr;
    // Test seam: runs the dialog instead of exec(); true when accepted.
    std::function<bool(TChannelLayoutDialog&)> DialogHook;

  private:
    void ShowDialog();

    QWidget* window_;
    std::function<void(const QString&)> reopen_;
    QString file_;  // the open sequence
};

}  // namespace np
