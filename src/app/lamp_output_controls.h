#pragma once

#include <QObject>
#include <functional>

#include "app/elided_widgets.h"
#include "app/lamp_output_link.h"

class QAction;
class QLabel;
class QMenu;
class QWidget;

namespace np {

class TLampOutputDialog;
class TLampTestDialog;
class TPlaybackController;
class TShowDocument;

// The lamp output in the window: the menu item 工具 › 灯光输出…, its dialog, a status bar panel
// and the link that sends the shown frames. The choice is kept in the player's settings and
// taken up again at the next start.
class TLampOutputControls : public QObject {
    Q_OBJECT
  public:
    TLampOutputControls(QWidget* window, QMenu* tools_menu, QWidget* status_bar,
                        const TShowDocument& document);

    // The show branch shows frame `frame` (0-based).
    void FrameShown(std::int32_t frame) {
        last_frame_ = frame;
        Link.FrameShown(document_, frame);
    }
    // Playback entered the stopped state: the lamps go black.
    void PlaybackChanged(const TPlaybackController& controller);
    // Runs the dialog; on OK the choice is applied and saved.
    void ShowDialog();
    // Runs 工具 › 灯光测试…; after it the lamps are black until the next frame is shown.
    void ShowTestDialog();

    QAction* MenuItem = nullptr;
    QAction* TestMenuItem = nullptr;
    TElidedLabel* StatusPanel = nullptr;
    TLampOutputLink Link;
    // Test seam: runs the dialog instead of exec(); returns whether it was accepted.
    std::function<bool(TLampOutputDialog&)> DialogHook;
    // The same for the test dialog.
    std::function<void(TLampTestDialog&)> TestDialogHook;

  private:
    void ShowStatus(const QString& text);

    QWidget* window_;
    const TShowDocument& document_;
    bool stopped_ = true;
    // The frame on the lamps before a held test, to give back after it; −1: black.
    std::int32_t last_frame_ = -1;
    bool video_mode_ = false;
};

}  // namespace np
