/*
 * After construction the position changes only through Store, which clamps to the current bounds
 * and then notifies.
 */
#include "app/track_bar_model.h"

#include <algorithm>

namespace np {

TTrackBarModel::TTrackBarModel(int min, int max, int position)
    : min_(min), max_(std::max(min, max)), position_(std::clamp(position, min_, max_)) {}

void TTrackBarModel::SetPosition(int value) {
    if (value == position_) return;
    Store(value);
}

void TTrackBarModel::SetMin(int value) {
    min_ = value;
    // Must come before Store: std::clamp needs a lower bound no greater than the upper.
    if (max_ < min_) max_ = min_;
    if (position_ < min_) Store(min_);
}

void TTrackBarModel::SetMax(int value) {
    max_ = std::max(value, min_);
    if (position_ > max_) Store(max_);
}

void TTrackBarModel::Store(int value) {
    position_ = std::clamp(value, min_, max_);
    if (OnChange) OnChange();
}

}  // namespace np
