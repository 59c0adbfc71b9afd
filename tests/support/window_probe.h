#pragma once

// What the window tests ask of a running player window.
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/display_widget.h"
#include "app/main_window.h"
#include "support/grid_fixture.h"

namespace np::test {

// The frame a fixture grid show has on screen.
inline int ShownFrameOf(const TMainFrm& w) {
    return FixtureFrameOf(w.DXDraw1->Shown().pixel(0, 0));
}

// Playing as the user sees it: the timer runs, Play is greyed and Stop is not.
inline bool IsPlaying(const TMainFrm& w) {
    return w.Timer1->isActive() && !w.Play->isEnabled() && w.Stop->isEnabled();
}

// Runs the event loop until `done` holds or 20 seconds have passed: a loaded machine may hold
// the timers and the worker threads back that long.
template <class Pred>
bool WaitUntil(Pred done, int step_ms = 5) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 20000) QTest::qWait(step_ms);
    return done();
}

}  // namespace np::test
