#pragma once

#include "app/playback_controller.h"

namespace np::test {

// A playback branch (or a video mode, as Base) whose commands do nothing: it stands in where a
// test needs one to be there and none of its own work.
template <class Base = TPlaybackBranch>
class QuietBranch : public Base {
  public:
    void Play(TPlaybackController&) override {}
    void Tick(TPlaybackController&) override {}
    void PositionChanged(TPlaybackController&) override {}
    void Stop(TPlaybackController&) override {}
    void First(TPlaybackController&) override {}
    void Last(TPlaybackController&) override {}
    void Next(TPlaybackController&) override {}
    void Prior(TPlaybackController&) override {}
    void PositionPressed(TPlaybackController&) override {}
    void PositionReleased(TPlaybackController&) override {}
};

}  // namespace np::test
