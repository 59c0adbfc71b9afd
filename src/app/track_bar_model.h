#pragma once

#include <functional>

namespace np {

// The integer range and position behind a track bar. Setting the position to its current value
// does nothing; any other value is stored clamped into [Min, Max] and raises OnChange, also when
// the clamped value equals the old position. Moving a bound past the position moves it the same
// way. The range never inverts: a maximum below the minimum is held at the minimum.
class TTrackBarModel {
  public:
    TTrackBarModel(int min, int max, int position);

    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }

    void SetPosition(int value);
    void SetMin(int value);
    void SetMax(int value);

    std::function<void()> OnChange;

  private:
    void Store(int value);

    int min_;
    int max_;
    int position_;
};

}  // namespace np
