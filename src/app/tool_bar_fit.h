#pragma once

#include <QObject>
#include <functional>

class QToolBar;

namespace np {

// Keeps every item of a tool bar in sight, never behind its "››" extension: as the bar narrows
// (a small window, scale factor 2) it is made more compact, level by level, until its items
// fit; as it widens the levels are undone. `apply(level)` sets the bar to a level, 0 being
// the bar at its fullest and `levels − 1` its most compact.
class TToolBarFit : public QObject {
  public:
    TToolBarFit(QToolBar* bar, int levels, std::function<void(int)> apply);

    int Level() const { return level_; }
    // Takes the least compact level that fits the bar's width now.
    void Fit();

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool Fits() const;

    QToolBar* bar_;
    int levels_;
    std::function<void(int)> apply_;
    int level_ = 0;
    bool fitting_ = false;
};

}  // namespace np
