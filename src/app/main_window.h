#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/command_guard.h"
#include "app/command_line.h"
#include "app/layout.h"
#include "app/playback_controller.h"
#include "app/player_controls.h"
#include "app/player_keys.h"
#include "app/player_memory.h"
#include "app/position_bar.h"
#include "app/show_opener.h"
#include "app/window_input.h"
#include "app/window_memory.h"
#include "app/window_message.h"
#include "app/window_placement.h"
#include "core/ui_text.h"
#include "show/grid_load.h"

class QTimer;

namespace np {

class TChannelLayoutControls;
class TLampOutputControls;
class TSyncControls;
class TLampListenDialog;
class TMusicRoom;
class TShowDocument;
class TVideoMode;

inline const QString kStartCaption = UiText(Msg::StartCaption);
inline const QString kApplicationTitle = UiText(Msg::ApplicationTitle);
// The open dialog's filter as the program states it: description|patterns pairs.
inline const QString kOpenDialogFilter = UiText(Msg::OpenDialogFilter);
// The same filter as Qt file-dialog name filters; patterns match either case.
QStringList OpenDialogNameFilters(const QString& filter = kOpenDialogFilter);
// The open dialog's filters: those above and FSEQ sequences, in a filter of their own and
// among all show files.
QStringList ShowOpenDialogFilters();

class TExportDialogs;

// The text of 帮助 › 关于: name, version, what the player plays, the licence, the documentation.
QString AboutText();

// The main window: builds the controls and menus and wires them to the rooms that do the work.
// Playback lives in the controller, opening files in the show opener, size, fitting and full
// screen in the window placement; the widgets mirror the controller.
class TMainFrm : public QWidget,
                 public TPlayerControls,
                 private TPlaybackHost,
                 private TOpenHost,
                 private TInputHost {
    Q_OBJECT
  public:
    explicit TMainFrm(QWidget* parent = nullptr);
    ~TMainFrm() override;

    // Start-up: opens the file of the command line, chosen by its content, and applies the
    // options.
    void FormCreate(const TPlayerOptions& options);
    // Opens a file by its name (an FSEQ sequence by its content); false when nothing new was
    // loaded (the message has been shown).
    bool OpenFile(const QString& file_name);
    bool OpenFileAs(const QString& file_name, TFileKind kind);
    void LayoutShow() override;
    void LayoutVideo() override;
    void LeaveFullScreen() override;
    bool FullScreen() const override;

    // Commands.
    void openClick();
    void CustomItem7Click();
    void SeSkinButton2Click() override;
    void SeSkinButton3Click();
    void SeSkinSpeedButton3Click() override;
    void ToggleFullScreen() override;
    // A keyboard command, as the buttons and menu items run it.
    void RunKeyAction(const TKeyAction& action);
    bool ShowOpen() const override { return show_open_; }

    // The user's remembered choices: applied at start, collected to be stored at the end.
    void ApplyMemory(const TPlayerMemory& memory);
    TPlayerMemory Memory() const;
    const QStringList& RecentFiles() const { return memory_->Recent(); }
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
    TSyncControls& Sync() { return *sync_; }
    TChannelLayoutControls& ChannelLayout() { return *channel_layout_; }
    // 工具 › 接收灯光数据…: made when first asked for, one at a time, beside the window.
    TLampListenDialog& ShowListenDialog();
    TMusicRoom& Music() { return *music_; }
    QString StatusPanelText(int panel) const;
    // 帮助 › 关于.
    void ShowAbout();

    // When and how a large grid show loads in the background while its first frames play.
    GridLoadSettings GridLoading;
    // A grid show is loading in the background.
    bool LoadingShow() const;

    // Test seams: replace the open dialog and the message boxes.
    std::function<std::optional<QString>()> OpenDialogHook;
    std::function<void(const TMessage&)> MessageHook;

    QTimer* Timer1 = nullptr;
    QTimer* LoadTimer = nullptr;  // looks at a background load's progress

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
    void SetWindowSize(int width, int height) override;
    void PlaybackChanged() override;
    // TOpenHost
    void ShowMessage(const TMessage& message) override;
    void SetShowOpen(bool open) override;
    void SetExportEnabled(bool enabled) override;
    void SetSpeedControlsVisible(bool visible) override;
    void Remember(const QString& opened_file) override;
    void Repaint() override { repaint(); }
    ChannelShowLook ChannelLookFor(const QString& file) override;

    void Connect();
    // TInputHost
    void OpenDropped(const QString& file_name) override;
    void FormKeyDown() override;

    // The load timer's tick: a background load's progress, then its end.
    void LoadTimerTimer();
    // Opens a file the user chose and names it in the caption; resumes the playback that was
    // running when nothing new could be loaded.
    void OpenChosenFile(const QString& file_name, bool resume);

    void ApplicationEvents1Restore();
    // The time panel follows the position and the speed; a video has its own total time.
    void ShowTime();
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
    TSyncControls* sync_ = nullptr;
    // Owned as a child of the window: 工具 › 布局… for FSEQ sequences.
    TChannelLayoutControls* channel_layout_ = nullptr;
    TLampListenDialog* listen_dialog_ = nullptr;  // a child of the window
    // Owned as a child of the window: the show's music and its menu items.
    TMusicRoom* music_ = nullptr;
    std::unique_ptr<TWindowPlacement> placement_;
    std::unique_ptr<TShowOpener> opener_;
    bool in_tick_ = false;
    bool show_open_ = false;
    std::unique_ptr<TWindowInput> input_;
    std::unique_ptr<TWindowMemory> memory_;
};

}  // namespace np
