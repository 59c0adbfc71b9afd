#include "shapes/layer.h"

#include "core/errors.h"

namespace np {
namespace {

void CheckIndex(std::int32_t index, std::size_t count) {
    if (index < 0 || std::size_t(index) >= count) throw ListIndexError(index);
}

}  // namespace

std::int32_t TMetaGraphicList::Add(TMetaGraphic* shape) {
    items_.push_back(shape);
    return std::int32_t(items_.size() - 1);
}

TMetaGraphic* TMetaGraphicList::ItemAt(std::int32_t index) const {
    CheckIndex(index, items_.size());
    return items_[index];
}

void TMetaGraphicList::Delete(std::int32_t index) {
    CheckIndex(index, items_.size());
    items_.erase(items_.begin() + index);
}

TMetaGraphic* TLayer::Add(std::unique_ptr<TMetaGraphic> shape) {
    if (!shape) return nullptr;
    items_.push_back(std::move(shape));
    return items_.back().get();
}

TMetaGraphic* TLayer::ItemAt(std::int32_t index) const {
    CheckIndex(index, items_.size());
    return items_[index].get();
}

void TLayer::DeleteAt(std::int32_t index) {
    CheckIndex(index, items_.size());
    items_.erase(items_.begin() + index);
}

void TLayer::Clear() {
    // First to last, as the layer's users expect; erasing from the front of a vector is
    // quadratic, so free in order and then drop the empty slots.
    for (auto& item : items_) item.reset();
    items_.clear();
}

}  // namespace np
