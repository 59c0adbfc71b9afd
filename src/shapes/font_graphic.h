#pragma once

#include <optional>
#include <vector>

#include "shapes/meta_graphic.h"
#include "shapes/meta_points.h"
#include "shapes/region.h"

namespace np {

// Kind 10: text already turned into geometry. Unfilled, the outline is drawn by its path point
// types; filled, the region (a union of rectangles) is painted with the fill colour.
//
// Tail: the point list of Outline, n and n point types, m and m bytes of RegionData (a Windows
// RGNDATA block). The region is made from RegionData at the first Offset of a filled shape and
// moved by every Offset after it; until then a filled shape paints nothing.
class TFontGraphic : public TMetaGraphic {
  public:
    explicit TFontGraphic(TCanvas* canvas) : TMetaGraphic(canvas) { Kind = skFontGraphic; }

    void Paint(TCanvas& canvas, TShapeInk ink) const override;
    // Only the unfilled outline, walked by its point types, can fail to draw.
    void CheckDrawable() const override;
    void Offset(std::int32_t dx, std::int32_t dy) override;
    // Copies outline, types and region data; the region itself is not copied.
    void Assign(const TMetaGraphic& source) override;
    std::unique_ptr<TMetaGraphic> Clone() const override { return CloneOf(*this); }
    // Counts of 0 or less are a RangeError; counts the remaining bytes cannot hold are refused
    // before allocating.
    void LoadTail(ByteReader& in) override;
    void Save(ByteWriter& out) const override;

    const std::optional<TRegion>& Region() const { return region_; }

    TMetaPoints Outline;
    std::vector<std::uint8_t> RegionData;
    TPointTypes PointTypes;

  private:
    std::optional<TRegion> region_;
};

}  // namespace np
