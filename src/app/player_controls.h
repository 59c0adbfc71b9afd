#pragma once

#include <QIcon>
#include <QString>
#include <array>
#include <utility>
#include <vector>

#include "app/elided_widgets.h"
#include "app/playback_controller.h"
#include "app/player_keys.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QToolBar;
class QToolButton;
class QWidget;

namespace np {

class TDisplaySurfaceWidget;
class TPositionBar;
class TToolBarFit;

// The player window's controls, by their names in the program: the top panel with the menus,
// the tool bar and the position and speed bars, the show area, the status bar. The window
// wires them; here they are made and laid out, and shown or enabled as a group.
class TPlayerControls {
  public:
    QWidget* Panel1 = nullptr;
    QMenuBar* SeSkinMenuBar1 = nullptr;
    QToolBar* SeSkinToolBar1 = nullptr;
    QToolButton* open = nullptr;
    QToolButton* SeSkinSpeedButton3 = nullptr;
    QToolButton* Play = nullptr;
    QToolButton* Stop = nullptr;
    QToolButton* Xunhuan = nullptr;
    QToolButton* Frist = nullptr;
    QToolButton* Next = nullptr;
    QToolButton* prior = nullptr;
    QToolButton* last = nullptr;
    QSpinBox* SeSkinSpinEdit1 = nullptr;
    QLabel* SeSkinLabel3 = nullptr;
    QPushButton* SeSkinButton2 = nullptr;
    QWidget* Panel4 = nullptr;
    QLabel* SeSkinLabel4 = nullptr;
    TPositionBar* SeSkinTrackBar1 = nullptr;
    QLabel* SeSkinLabel2 = nullptr;
    QLabel* SeSkinLabel5 = nullptr;
    QSlider* SeSkinTrackBar2 = nullptr;
    QLabel* SeSkinLabel1 = nullptr;
    QWidget* Panel2 = nullptr;
    TDisplaySurfaceWidget* DXDraw1 = nullptr;
    QWidget* Panel5 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* EmptyHint = nullptr;  // how to start, while no show is open
    QWidget* Panel3 = nullptr;
    QWidget* SeSkinStatusBar1 = nullptr;
    std::array<TElidedLabel*, 2> StatusPanels{};
    // The show's time beside its frame count: where the position stands, and how long it runs.
    TElidedLabel* TimePanel = nullptr;
    TElidedButton* SeSkinButton3 = nullptr;

    QMenu* FileMenu = nullptr;
    QMenu* ControlMenu = nullptr;
    QMenu* ToolsMenu = nullptr;
    QMenu* HelpMenu = nullptr;
    QAction* CustomItemOpen = nullptr;
    QAction* CustomItem7 = nullptr;  // exit
    QAction* CustomItemPlay = nullptr;
    QAction* CustomItemStop = nullptr;
    QMenu* CustomItem12 = nullptr;  // the multiplier submenu
    std::array<QAction*, kMaxMultiplier> CustomItem12Items{};
    QAction* CustomItem1next = nullptr;
    QAction* CustomItem1Prior = nullptr;
    QAction* OriginalSizeItem = nullptr;  // 全屏时按原尺寸
    QMenu* RecentMenu = nullptr;          // 最近打开
    QAction* CustomItemExport = nullptr;
    QAction* CustomItemAbout = nullptr;
    QAction* PauseItem = nullptr;  // 暂停/继续
    QAction* LoopItem = nullptr;   // the loop flag alone
    // Menu items that run a key's command, the key shown beside them.
    std::vector<std::pair<QAction*, TKeyCommand>> KeyItems;

  protected:
    // Makes the controls inside `window`; DXDraw1 must be there already.
    void BuildControls(QWidget* window);
    // The speed bar and the multiplier: a video has no speed to set.
    void ShowSpeedControls(bool visible);
    void EnableExport(bool enabled);

  private:
    void BuildPanel1(QWidget* window);
    void BuildPanel2(QWidget* window);
    void BuildPanel3(QWidget* window);
    void BuildMenus(QWidget* window);
    QToolButton* AddToolButton(const QString& name, const QString& hint, const QIcon& icon);
    // The tool bar at a level of compactness (see TToolBarFit): the multiplier's caption and
    // the 全屏 text go first, then the buttons shrink, then 全屏 and the multiplier give way to
    // their menu items and keys. The transport buttons always stay.
    void CompactToolBar(int level);
    QAction* AddKeyItem(QMenu* menu, const QString& text, TKeyCommand command);

    TToolBarFit* tool_bar_fit_ = nullptr;
    bool speed_controls_shown_ = true;
};

}  // namespace np
