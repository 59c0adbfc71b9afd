#pragma once

#include <QDialog>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QWidget;

namespace np {

class TPlaybackController;
class TSyncMaster;

// 工具 › 同步…: be a master or not, and to whom (empty: the MultiSync group).
class TSyncDialog : public QDialog {
    Q_OBJECT
  public:
    TSyncDialog(bool on, const QString& destinations, QWidget* parent = nullptr);
    bool On() const;
    QString Destinations() const;
    // Accepts only destinations that can be sent to; else says which one is wrong.
    void accept() override;

    QCheckBox* Master = nullptr;
    QLineEdit* To = nullptr;
    QLabel* Problem = nullptr;
};

// The window as a MultiSync master: while on, every frame the window plays is told to the
// remotes (with music, the one heard), and its stop. The choice is kept in the player's
// settings and taken up at the next start.
class TSyncControls : public QObject {
    Q_OBJECT
  public:
    TSyncControls(QWidget* window, QMenu* tools_menu);
    ~TSyncControls() override;

    // Frame `frame` (0-based) of the show `file` is on the screen, frames `interval_ms` apart.
    void FrameShown(const QString& file, int interval_ms, std::int32_t frame, bool playing);
    // Playback entered the stopped state: the remotes stop too.
    void PlaybackChanged(const TPlaybackController& controller);
    void ShowDialog();
    bool On() const { return master_ != nullptr; }
    const QString& Destinations() const { return destinations_; }

    QAction* MenuItem = nullptr;
    // Test seam: runs the dialog instead of exec(); returns whether it was accepted.
    std::function<bool(TSyncDialog&)> DialogHook;

  private:
    // False (and off) when the destinations cannot be used.
    bool Apply(bool on, const QString& destinations);

    QWidget* window_;
    QString destinations_;
    std::unique_ptr<TSyncMaster> master_;
    bool playing_ = false;
};

}  // namespace np
