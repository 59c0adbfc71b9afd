#pragma once

#include <QString>
#include <optional>

#include "app/command_guard.h"

class QAction;
class QEvent;
class QMimeData;
class QObject;
class QWidget;

namespace np {

class TPlaybackController;
struct TKeyAction;

// The local file a drag carries, if it carries one.
std::optional<QString> DroppedFile(const QMimeData* mime);

// What the window's keys, clicks and drops ask of it.
class TInputHost : public virtual TCommandFailure {
  public:
    virtual bool FullScreen() const = 0;
    virtual void ToggleFullScreen() = 0;
    // Goes full screen.
    virtual void SeSkinButton2Click() = 0;
    virtual void LeaveFullScreen() = 0;
    // A key pressed in full screen.
    virtual void FormKeyDown() = 0;
    // The export.
    virtual void SeSkinSpeedButton3Click() = 0;
    virtual void OpenDropped(const QString& file_name) = 0;
};

// The controls the input looks at.
struct TInputControls {
    QWidget* show_area = nullptr;   // a double-click on it goes full screen
    QWidget* multiplier = nullptr;  // keeps its editing keys while it has the focus
    QWidget* speed_bar = nullptr;   // hidden for a video: no speed keys then
    QAction* export_item = nullptr;
};

// The keys, double-clicks and drops anywhere in the window, the video's own window inside it
// included: the player's keys run here rather than as the menus' shortcuts, and in full screen
// any key or click returns.
class TWindowInput {
  public:
    TWindowInput(QWidget& window, const TInputControls& controls, TPlaybackController& controller,
                 TInputHost& host);

    // An event of the application: true when it was the window's and has been handled.
    bool Filter(QObject* watched, QEvent* event);
    // A keyboard command, as the buttons and menu items run it.
    void RunKeyAction(const TKeyAction& action);

  private:
    bool IsInThisWindow(QObject* watched) const;
    // Outside full screen; false for events it leaves alone.
    bool FilterWindowInput(QObject* watched, QEvent* event);

    QWidget& window_;
    TInputControls controls_;
    TPlaybackController& controller_;
    TInputHost& host_;
    // A press that left full screen is often the first half of a double-click.
    bool swallow_double_click_ = false;
};

}  // namespace np
