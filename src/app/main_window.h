#pragma once

#include <QIcon>
#include <QMessageBox>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "app/command_guard.h"
#include "app/command_line.h"
#include "app/layout.h"
#include "app/playback_controller.h"
#include "app/player_keys.h"
#include "app/player_memory.h"
#include "app/position_bar.h"
#include "app/show_opener.h"
#include "app/window_message.h"
#include "app/window_placement.h"
#include "show/grid_load.h"

class QAction;
class QMimeData;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;
class QToolBar;
class QToolButton;

namespace np {

class TDisplaySurfaceWidget;
class TLampOutputControls;
class TShowDocument;
class TVideoMode;

inline const QString kStartCaption = QStringLiteral("专用播放器               ");
inline const QString kApplicationTitle = QStringLiteral("专用播放器");
// The open dialog's filter as the program states it: description|patterns pairs.
inline const QString kOpenDialogFilter = QStringLiteral(
    "所有播放文件(*.AVI,*.PXA,*.PXG)|*.AVI;*.PXA;*.PXG|AVI文件(*.AVI)|*.AVI|"
    "动画文件(*.PXA)|*.PXA|网格文件(*.PXG)|*.PXG");
// The same filter as Qt file-dialog name filters; patterns match either case.
QStringList OpenDialogNameFilters(const QString& filter = kOpenDialogFilter);
// The local file a drag carries, if it carries one.
std::optional<QString> DroppedFile(const QMimeData* mime);

class TExportDialogs;

// The main window: builds the controls and menus and wires them to the rooms that do the work.
// Playback lives in the controller, opening files in the show opener, size, fitting and full
// screen in the window placement; the widgets mirror the controller.
class TMainFrm : public QWidget, private TPlaybackHost, private TOpenHost {
    Q_OBJECT
  public:
    explicit TMainFrm(QWidget* parent = nullptr);
    ~TMainFrm() override;

    // Start-up: opens the file of the command line, chosen by its content, and applies the
    // options.
    void FormCreate(const TPlayerOptions& options);
    // Opens a file by its name; false when nothing new was loaded (the message has been shown).
    bool OpenFile(const QString& file_name);
    bool OpenFileAs(const QString& file_name, TFileKind kind);
    void LayoutShow() override;
    void LayoutVideo() override;
    void LeaveFullScreen() override;
    bool FullScreen() const;

    // Commands.
    void openClick();
    void CustomItem7Click();
    void SeSkinButton2Click();
    void SeSkinButton3Click();
    void SeSkinSpeedButton3Click();
    void ToggleFullScreen();
    // A keyboard command, as the buttons and menu items run it.
    void RunKeyAction(const TKeyAction& action);
    bool ShowOpen() const override { return show_open_; }

    // The user's remembered choices: applied at start, collected to be stored at the end.
    void ApplyMemory(const TPlayerMemory& memory);
    TPlayerMemory Memory() const;
    const QStringList& RecentFiles() const { return memory_.recent; }
    // The scale the show area shows the picture at (1 at the starting size).
    double PictureScale() const;
    bool UserSized() const;

    // The last-resort error handler: stops playback, frees the show when memory ran out, and
    // tells the user. The program keeps running.
    void ApplicationEvents1Exception(const std::exception& error) override;

    // AVI playback is a separate mode object; installing one enables ".avi" files.
    void InstallVideoMode(std::unique_ptr<TVideoMode> mode);

    TShowDocument& Document() { return *document_; }
    TPlaybackController& Controller() { return *controller_; }
    TLampOutputControls& LampOutput() { return *lamp_output_; }
    QString StatusPanelText(int panel) const;

    // When and how a large grid show loads in the background while its first frames play.
    GridLoadSettings GridLoading;
    // A grid show is loading in the background.
    bool LoadingShow() const;

    // Test seams: replace the open dialog and the message boxes.
    std::function<std::optional<QString>()> OpenDialogHook;
    std::function<void(const TMessage&)> MessageHook;

    // Controls, by their names in the program.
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
    std::array<QLabel*, 2> StatusPanels{};
    QPushButton* SeSkinButton3 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* LoadTimer = nullptr;  // looks at a background load's progress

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

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // TPlaybackHost
    void ShowDisplaySurface() override;
    void ShowVideoPanel() override;
    void SetWindowSize(int width, int height) override;
    void PlaybackChanged() override;
    // TOpenHost
    void ShowMessage(const TMessage& message) override;
    void SetShowOpen(bool open) override;
    void SetExportEnabled(bool enabled) override;
    void SetSpeedControlsVisible(bool visible) override;
    void Remember(const QString& opened_file) override;
    void Repaint() override { repaint(); }

    void BuildMenus();
    void BuildPanel1();
    void BuildPanel2();
    void BuildPanel3();
    void Connect();
    QToolButton* AddToolButton(const QString& name, const QString& hint, const QIcon& icon);
    void RebuildRecentMenu();
    QString DialogFolder(const QString& remembered) const;
    // Keys, double-clicks and drops anywhere in this window; false for events it leaves alone.
    bool FilterWindowInput(QObject* watched, QEvent* event);
    bool IsInThisWindow(QObject* watched) const;
    void OpenDropped(const QString& file_name);

    // The load timer's tick: a background load's progress, then its end.
    void LoadTimerTimer();
    // Opens a file the user chose and names it in the caption; resumes the playback that was
    // running when nothing new could be loaded.
    void OpenChosenFile(const QString& file_name, bool resume);

    void FormKeyDown();
    void ApplicationEvents1Restore();
    void Timer1Timer();
    // Runs a command; errors go to the error handler instead of out of the event loop.
    template <class F>
    void Guard(F&& command) {
        np::Guard(static_cast<TCommandFailure&>(*this), std::forward<F>(command));
    }

    std::unique_ptr<TShowDocument> document_;
    std::unique_ptr<TShowBranch> show_branch_;
    std::unique_ptr<TPlaybackController> controller_;
    std::unique_ptr<TVideoMode> video_mode_;
    // The frame-range and AVI output dialogs; they render from document_.
    std::unique_ptr<TExportDialogs> export_dialogs_;
    // Owned as a child of the window: 工具 › 灯光输出… and its status panel.
    TLampOutputControls* lamp_output_ = nullptr;
    std::unique_ptr<TWindowPlacement> placement_;
    std::unique_ptr<TShowOpener> opener_;
    bool in_tick_ = false;
    bool show_open_ = false;
    TPlayerMemory memory_;
    // A press that left full screen is often the first half of a double-click.
    bool swallow_double_click_ = false;
};

}  // namespace np
