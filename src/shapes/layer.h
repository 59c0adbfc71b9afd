#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "shapes/meta_graphic.h"

namespace np {

// An ordered list of shapes that owns none of them (the draw list, for one).
class TMetaGraphicList {
  public:
    // Appends and answers the new index.
    std::int32_t Add(TMetaGraphic* shape);
    // Room for `count` entries, so that adding them never moves the list.
    void Reserve(std::size_t count) { items_.reserve(count); }
    std::int32_t Count() const { return std::int32_t(items_.size()); }
    // ListIndexError outside 0 .. Count - 1.
    TMetaGraphic* ItemAt(std::int32_t index) const;
    // Forgets the entry at index (ListIndexError outside the list); frees nothing.
    void Delete(std::int32_t index);
    void Clear() { items_.clear(); }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

  private:
    std::vector<TMetaGraphic*> items_;
};

// The scene's shapes, owned, in drawing order.
class TLayer {
  public:
    TLayer() = default;
    ~TLayer() { Clear(); }
    TLayer(const TLayer&) = delete;
    TLayer& operator=(const TLayer&) = delete;

    // Appends and takes ownership; answers the shape. An absent shape is ignored.
    TMetaGraphic* Add(std::unique_ptr<TMetaGraphic> shape);
    std::int32_t Count() const { return std::int32_t(items_.size()); }
    // ListIndexError outside 0 .. Count - 1.
    TMetaGraphic* ItemAt(std::int32_t index) const;
    // Removes the shape at index and frees it (ListIndexError outside the list).
    void DeleteAt(std::int32_t index);
    // Frees every shape, first to last.
    void Clear();

  private:
    std::vector<std::unique_ptr<TMetaGraphic>> items_;
};

}  // namespace np
